/*
 * Checks how frames are kept in time order, found again by time, and grouped into collections,
 * regions and a list of regions. Each test frame carries a marker in its pitch field, so reading
 * the pitches back by index shows the order a collection holds them in. Frames, collections and
 * regions are handed over as unique_ptr, and the caller keeps no ownership. Calls that can refuse
 * answer with a nonzero code or a null pointer, which the tests compare exactly.
 */
#include "kestrane/signal/FrameCollection.hpp"
#include "kestrane/signal/Region.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrane::signal;
using LuTransRT::CSMSFrame;
using LuTransRT::CSMSFrameCollection;

namespace frame_collection_test {

std::unique_ptr<CSMSFrame> frameAt(double time, float marker = 0.0f) {
    auto frame = std::make_unique<CSMSFrame>();
    frame->time = time;
    frame->pitch = marker;
    return frame;
}

std::vector<float> markers(const CSMSFrameCollection& collection) {
    std::vector<float> values;
    for (int i = 0; i < collection.count(); ++i)
        values.push_back(collection.frame(i).pitch);
    return values;
}

TEST(FrameCollection, GrowsTenAtATime) {
    CSMSFrameCollection collection;
    std::vector<int> capacities;
    for (int i = 0; i < 25; ++i) {
        collection.addFrame(frameAt(0.01 * (i + 1)));
        // Entry i is the capacity after i + 1 frames: the tenth frame still fits in 10, the
        // eleventh raises it to 20, and the twenty-first to 30.
        capacities.push_back(collection.capacity());
    }
    EXPECT_EQ(collection.count(), 25);
    EXPECT_EQ(capacities[0], 10);
    EXPECT_EQ(capacities[9], 10);
    EXPECT_EQ(capacities[10], 20);
    EXPECT_EQ(capacities[24], 30);
}

TEST(FrameCollection, InsertsInTimeOrder) {
    CSMSFrameCollection collection;
    for (int i = 1; i <= 12; ++i)
        collection.addFrame(frameAt(0.1 * i, float(i)));
    collection.addFrame(frameAt(0.0, 0));             // to the front
    collection.addFrame(frameAt(0.55, 5.5f));         // between 0.5 and 0.6
    collection.addFrame(frameAt(1.2 + 1e-9, 12.5f));  // equal to the last: after it
    // In double arithmetic 0.1 * 3 is slightly more than 0.3, so an exact comparison would put 3.5
    // before 3. Times this close have to count as equal.
    collection.addFrame(frameAt(0.3, 3.5f));          // equal to a stored one: after it
    EXPECT_EQ(markers(collection), (std::vector<float>{0, 1, 2, 3, 3.5f, 4, 5, 5.5f, 6, 7, 8, 9, 10, 11, 12, 12.5f}));
    // The condition is false, as 1e-9 is less than 1e-8, so 1.2 is expected: a frame only 1e-9 s
    // later does not move latestTime.
    EXPECT_DOUBLE_EQ(collection.latestTime(), 1.2 + 1e-9 > 1.2 + 1e-8 ? 1.2 + 1e-9 : 1.2);
    collection.addFrame(frameAt(0.2, 2.5f));
    EXPECT_DOUBLE_EQ(collection.latestTime(), 1.2);  // the largest time, not the last added
}

TEST(FrameCollection, LocateFindsTheFrameAtOrBeforeATime) {
    CSMSFrameCollection collection;
    int index = -1;
    float fraction = -1.0f;
    // An empty collection is reported by the return value 1, yet both outputs are still written,
    // as the -1 set beforehand shows.
    EXPECT_EQ(collection.locate(0.5, &index, &fraction), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(fraction, 0.0f);
    for (const double t : {0.0, 0.01, 0.02})
        collection.addFrame(frameAt(t));
    struct Case {
        double time;
        int index;
        float fraction;
    };
    // A time past the last frame stays on that frame with fraction 0. A time exactly on a later
    // frame, 0.01 here, is the end of the interval before it: index 0 with fraction 1, not index 1
    // with fraction 0.
    for (const Case& c :
         std::vector<Case>{{0.015, 1, 0.5f}, {0.03, 2, 0.0f}, {0.0, 0, 0.0f}, {0.005, 0, 0.5f}, {0.01, 0, 1.0f}}) {
        EXPECT_EQ(collection.locate(c.time, &index, &fraction), 0);
        EXPECT_EQ(index, c.index) << c.time;
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.time;
    }
    CSMSFrameCollection grid;
    grid.uniformStep = true;
    grid.framePeriod = 0.01;
    for (int i = 0; i < 100; ++i)
        grid.addFrame(frameAt(0.01 * i));
    // On the uniform grid 0.4275 / 0.01 = 42.75, hence index 42 and fraction 0.75. The fraction
    // pointer may be null when only the index is wanted.
    EXPECT_EQ(grid.locate(0.4275, &index, nullptr), 0);
    EXPECT_EQ(index, 42);
    grid.locate(0.4275, &index, &fraction);
    EXPECT_NEAR(fraction, 0.75f, 1e-4f);
}

TEST(Region, LaysCollectionsEndToEnd) {
    LuTransRT::CSMSRegion region;
    EXPECT_EQ(region.addCollection(std::make_unique<CSMSFrameCollection>(), -1), 0);
    EXPECT_EQ(region.startTime(0), 0.0);
    EXPECT_EQ(region.totalDuration(), 0.0);
    EXPECT_EQ(region.slotIndex(), std::vector<int>{0});
    auto second = std::make_unique<CSMSFrameCollection>();
    second->addFrame(frameAt(0.6));
    EXPECT_EQ(region.addCollection(std::move(second), 1), 0);
    // Two collections give three entries, so the size of slotIndex is not the number of
    // collections.
    EXPECT_EQ(region.slotIndex(), (std::vector<int>{0, 1, 1}));
    EXPECT_DOUBLE_EQ(region.totalDuration(), 0.6);
    EXPECT_TRUE(region.ready());
    EXPECT_EQ(region.addCollection(nullptr, -1), 3);

    LuTransRT::CSMSRegion disabled;
    disabled.enabled = false;
    // A disabled region answers 0 as well but stores nothing, so success has to be read from
    // ready() or collectionCount().
    EXPECT_EQ(disabled.addCollection(std::make_unique<CSMSFrameCollection>(), -1), 0);
    EXPECT_FALSE(disabled.ready());
    EXPECT_EQ(disabled.collectionCount(), 0);
}

TEST(RegionList, AppendsAndRefusesIndicesPastTheEnd) {
    LuTransRT::CSMSRegionList list;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(list.addRegion(-1), nullptr);
    // With three regions stored, 5 lies past the end and -2 is no valid index, although -1 means
    // append. An index equal to the count, as with addRegion(3) below, appends too.
    EXPECT_EQ(list.insertRegion(5, std::make_unique<LuTransRT::CSMSRegion>()), 6);
    EXPECT_EQ(list.insertRegion(-2, std::make_unique<LuTransRT::CSMSRegion>()), 6);
    EXPECT_EQ(list.addRegion(7), nullptr);
    EXPECT_EQ(list.regionCount(), 3);
    LuTransRT::CSMSRegion* last = list.addRegion(3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(&list.region(3), last);
}

}  // namespace frame_collection_test
