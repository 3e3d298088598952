/*
 * Checks an envelope, a curve kept either as ordered points over 0 to 1 or as a table read by
 * index. The tests configure one, set values with addPoint and read them back with evaluate,
 * mostly where the answer can be worked out by hand. Configuration comes first: it fixes form,
 * value kind, interpolation, range and default, and without it points are dropped and reads give
 * zero. Point forms start with two end points at the default, while a table starts with the
 * requested number of entries.
 */
#include "kestrane/signal/Envelope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace kestrane::signal;
using namespace kestrane::signal::envelope;
using LuTransRT::CEnvelope;

namespace envelope_test {

struct Shape {
    std::uint8_t form;
    std::uint8_t kind;
    std::uint8_t interpolation;
};

// Asks for one point and no uniform spacing. The point forms still begin with two, since the ends
// at 0 and 1 are always present.
void configurePoints(CEnvelope& e, Shape shape, float low, float high, float fallback, bool floorHold = false) {
    e.configure(shape.form, shape.kind, shape.interpolation, low, high, fallback, 1, false, floorHold);
}

TEST(Envelope, AnUnconfiguredEnvelopeStoresNothingAndReadsZero) {
    CEnvelope e;
    EXPECT_EQ(e.addPoint(0.5, 3.0f), 0);
    EXPECT_EQ(e.evaluate(0.5), 0.0f);
    EXPECT_EQ(e.nearestPoint(0.5), 0);
}

// The point forms read alike: the default everywhere, then linear between an added point and the ends.
TEST(Envelope, PointFormsInterpolateLinearlyBetweenTheirPoints) {
    for (const std::uint8_t form : {pointList, pointArray}) {
        CEnvelope e;
        configurePoints(e, {form, realValues, linear}, 0.0f, 10.0f, 2.0f);
        EXPECT_EQ(e.pointCount(), 2);
        EXPECT_EQ(e.pointCapacity(), 25);
        // Positions outside 0..1 are included: they read the nearest end instead of extrapolating.
        for (const double x : {-1.0, 0.0, 0.3, 1.0, 2.0})
            EXPECT_FLOAT_EQ(e.evaluate(x), 2.0f);
        e.addPoint(0.5, 6.0f);
        // Halfway between (0, 2) and (0.5, 6), which is 4. The fall back to 2 at the right end
        // gives the same value at 0.75.
        EXPECT_FLOAT_EQ(e.evaluate(0.25), 4.0f);
        EXPECT_FLOAT_EQ(e.evaluate(0.5), 6.0f);
        EXPECT_FLOAT_EQ(e.evaluate(0.75), 4.0f);
        EXPECT_FALSE(e.untouched());
    }
}

TEST(Envelope, ConfigurationBoundsItsRangeAndDefault) {
    struct Case {
        float minimum, maximum, fallback;
        float expectedMinimum, expectedMaximum, expectedDefault;
    };
    // A default outside the range becomes the maximum, even when it lies below the minimum: -1 in
    // 0..10 turns into 10. A maximum below the minimum is raised to it, so 5..1 becomes 5..5 and
    // the default 3 becomes 5.
    for (const Case& c : std::vector<Case>{{0, 10, -1, 0, 10, 10}, {5, 1, 3, 5, 5, 5}, {0, 10, 4, 0, 10, 4}}) {
        CEnvelope e;
        e.configure(pointArray, realValues, linear, c.minimum, c.maximum, c.fallback, 1, false, false);
        EXPECT_EQ(e.minimum(), c.expectedMinimum);
        EXPECT_EQ(e.maximum(), c.expectedMaximum);
        EXPECT_EQ(e.defaultValue(), c.expectedDefault);
        EXPECT_TRUE(e.untouched());
    }
}

TEST(Envelope, IntegerDefaultsRoundOnResetButFillTablesUnchanged) {
    CEnvelope points;
    points.configure(pointArray, integerValues, hold, 0, 10, 2.6f, 1, false, false);
    // The reset writes the default into the points again, and this is where 2.6 is rounded to 3.
    // The table below is read straight after configure and still holds 2.6.
    points.reset();
    EXPECT_EQ(points.evaluate(0.5), 3.0f);
    // The envelope of the other namespace must round in the same way.
    LuF0RT::CEnvelope pitchRuntimePoints;
    pitchRuntimePoints.configure(pointArray, integerValues, hold, 0, 10, 2.6f, 1, false, false);
    pitchRuntimePoints.reset();
    EXPECT_EQ(pitchRuntimePoints.evaluate(0.5), 3.0f);
    CEnvelope table;
    table.configure(valueTable, integerValues, hold, 0, 10, 2.6f, 3, false, false);
    EXPECT_EQ(table.evaluate(1.0), 2.6f);
    // Values set as integers are truncated toward zero; real ones clamped only.
    points.addPoint(0.5, 7.9f);
    EXPECT_EQ(points.evaluate(0.5), 7.0f);
    // Beyond the range, the value is held at the maximum of 10.
    points.addPoint(0.7, 99.0f);
    EXPECT_EQ(points.evaluate(0.7), 10.0f);
}

TEST(Envelope, ValueTablesReadByIndexAndExtendWhenSetBeyondTheirEnd) {
    CEnvelope e;
    e.configure(valueTable, realValues, linear, -100, 100, 7, 1, false, false);
    // For a table the position is an entry index, not a fraction of 0..1. The table starts with
    // one entry and grows to six.
    for (int i = 0; i < 6; ++i)
        e.addPoint(i, float(10 * i));
    EXPECT_EQ(e.tableCount(), 6);
    EXPECT_EQ(e.tableCapacity(), 25);
    EXPECT_FLOAT_EQ(e.evaluate(2.5), 25.0f);
    // A negative position reads entry 0. Past the last index the position is rounded first: 5.4
    // still means entry 5, but 5.6 means entry 6, which does not exist.
    EXPECT_FLOAT_EQ(e.evaluate(-3.0), 0.0f);
    EXPECT_FLOAT_EQ(e.evaluate(5.4), 50.0f);  // the last entry
    EXPECT_FLOAT_EQ(e.evaluate(5.6), 7.0f);   // past the end: the default
    e.addPoint(30.2, 1.0f);                   // a gap of zeros, then the value
    // Position 30.2 lands on index 30, which makes 31 entries. Storage grows in steps of 25, hence
    // a capacity of 50. The new entries 6 to 29 are zero, not the default 7.
    EXPECT_EQ(e.tableCount(), 31);
    EXPECT_EQ(e.tableCapacity(), 50);
    EXPECT_FLOAT_EQ(e.evaluate(20.0), 0.0f);
    EXPECT_FLOAT_EQ(e.evaluate(30.0), 1.0f);
    EXPECT_FLOAT_EQ(e.evaluate(2.0), 20.0f);

    CEnvelope held;
    held.configure(valueTable, realValues, hold, -100, 100, 0, 3, false, false);
    held.addPoint(1, 5.0f);
    // Hold on a table reads the nearest entry: 0.6 goes to entry 1 and 0.4 to entry 0.
    EXPECT_FLOAT_EQ(held.evaluate(0.6), 5.0f);
    EXPECT_FLOAT_EQ(held.evaluate(0.4), 0.0f);
}

TEST(Envelope, CubicInterpolationPassesThroughThePoints) {
    CEnvelope e;
    e.configure(pointArray, realValues, cubic, -100, 100, 0, 1, false, false);
    // The spacing is uneven on purpose. The points at 0 and 1 set the existing ends, and the other
    // three are inserted.
    const std::vector<std::pair<double, float>> points{{0.0, 1}, {0.2, 4}, {0.45, -2}, {0.7, 5}, {1.0, 0}};
    for (const auto& [x, y] : points)
        e.addPoint(x, y);
    for (const auto& [x, y] : points)
        EXPECT_FLOAT_EQ(e.evaluate(x), y);
    // Just beside a point the curve is continuous.
    EXPECT_NEAR(e.evaluate(0.45 - 1e-9), -2.0f, 1e-5f);
    // With two points it is linear.
    CEnvelope two;
    two.configure(pointArray, realValues, cubic, -100, 100, 0, 1, false, false);
    // The left end keeps the default 0 and the right end is now 10, so 0.3 reads 3.
    two.addPoint(1.0, 10.0f);
    EXPECT_FLOAT_EQ(two.evaluate(0.3), 3.0f);
}

TEST(Envelope, FloorHoldStopsInterpolationAtTheMinimum) {
    for (const std::uint8_t form : {pointList, pointArray}) {
        CEnvelope e;
        // Here both the default and the minimum are 0, so the end points sit exactly on the floor.
        configurePoints(e, {form, realValues, linear}, 0.0f, 10.0f, 0.0f, true);
        e.addPoint(0.5, 8.0f);
        // The segment (0, 0.5) has its left point at the floor.
        const float atQuarter = e.evaluate(0.2);
        // Plain interpolation would give 3.2 at 0.2. With the hold, the list reads the right
        // point's 8 across the segment, while the array reads the nearer point: 0 at 0.2 and 8 at
        // 0.4.
        EXPECT_FLOAT_EQ(atQuarter, form == pointList ? 8.0f : 0.0f) << int(form);
        EXPECT_FLOAT_EQ(e.evaluate(0.4), 8.0f) << int(form);
    }
}

TEST(Envelope, PointsInsertInOrderGrowInStepsAndReplaceEqualPositions) {
    for (const std::uint8_t form : {pointList, pointArray}) {
        CEnvelope e;
        configurePoints(e, {form, realValues, linear}, -100.0f, 100.0f, 0.0f);
        // Positions run from right to left, so each new point goes in just after the first one and
        // shifts or relinks what follows. Thirty points and the two ends make 32, which needs a
        // second step of 25.
        for (int i = 1; i <= 30; ++i)
            e.addPoint(1.0 - i / 31.0, float(i));
        EXPECT_EQ(e.pointCount(), 32);
        EXPECT_EQ(e.pointCapacity(), 50);
        for (int i = 1; i < e.pointCount(); ++i)
            ASSERT_LT(e.point(i - 1).x, e.point(i).x);
        // The same expression as for i = 3 in the loop, so the position is bit for bit equal and
        // the point is replaced rather than added.
        e.addPoint(1.0 - 3 / 31.0, 42.0f);
        EXPECT_EQ(e.pointCount(), 32);
        EXPECT_FLOAT_EQ(e.evaluate(1.0 - 3 / 31.0), 42.0f);
        // The first and last points are set, never added.
        e.addPoint(0.0, -5.0f);
        e.addPoint(1.0, 5.0f);
        EXPECT_EQ(e.pointCount(), 32);
        EXPECT_FLOAT_EQ(e.evaluate(0.0), -5.0f);
        EXPECT_FLOAT_EQ(e.evaluate(1.0), 5.0f);
    }
}

TEST(Envelope, UniformSpacingFindsSegmentsByDivisionUntilAPointIsInserted) {
    CEnvelope e;
    // Five points evenly spaced stand at 0, 0.25, 0.5, 0.75 and 1. Setting those at 0.5 and 0.75
    // leaves the grid as it is.
    e.configure(pointArray, realValues, linear, -100, 100, 0, 5, true, false);
    EXPECT_DOUBLE_EQ(e.point(2).x, 0.5);
    e.addPoint(0.5, 8.0f);
    e.addPoint(0.75, 4.0f);
    EXPECT_FLOAT_EQ(e.evaluate(0.625), 6.0f);
    e.addPoint(0.8, 2.0f);  // inserted before the last point: the grid no longer holds
    EXPECT_FALSE(e.uniformSpacing());
    // Between (0.75, 4) and (0.8, 2) the middle is 3. Dividing by an even spacing would now pick
    // the wrong segment, so the search has to go by position.
    EXPECT_FLOAT_EQ(e.evaluate(0.775), 3.0f);
}

TEST(Envelope, SettingEverywhereMakesTheEnvelopeFlat) {
    CEnvelope points;
    points.configure(pointArray, realValues, linear, 0, 10, 1, 1, false, false);
    points.addPoint(0.3, 5.0f);
    points.addPoint(0.6, 9.0f);
    // This position removes the inner points and sets both ends, which is why two points remain.
    points.addPoint(everywhere, 4.0f);
    EXPECT_EQ(points.pointCount(), 2);
    for (const double x : {0.0, 0.3, 0.6, 1.0})
        EXPECT_FLOAT_EQ(points.evaluate(x), 4.0f);
    CEnvelope table;
    table.configure(valueTable, realValues, linear, 0, 10, 1, 4, false, false);
    // In a table the same position overwrites the entries and keeps their number.
    table.addPoint(everywhere, 3.0f);
    for (const double x : {0.0, 1.5, 3.0})
        EXPECT_FLOAT_EQ(table.evaluate(x), 3.0f);
}

TEST(Envelope, PresetsConfigureTheirShapesAndRefuseUnknownKinds) {
    struct Case {
        std::uint8_t kind;
        int result;
        std::uint8_t form;
        float minimum, maximum;
    };
    // Columns are kind, result code, form and range. Kinds 1 and 5 succeed but read back just like
    // the starting configuration, so their result of 0 is what separates them from the refused
    // kinds, which return 2 and change nothing.
    for (const Case& c : std::vector<Case>{{0, 0, pointArray, -200, 200},
                                           {6, 0, pointArray, -200, 200},
                                           {3, 0, valueTable, -200, 200},
                                           {7, 0, valueTable, -200, 200},
                                           {8, 0, pointArray, 0, 100000},
                                           {10, 0, pointArray, 0, 100000},
                                           {1, 0, pointList, 0, 1},
                                           {5, 0, pointList, 0, 1},
                                           {11, 2, pointList, 0, 1},
                                           {255, 2, pointList, 0, 1}}) {
        CEnvelope e;
        // The starting state differs from the array and table presets in form and range, so a
        // preset that did nothing would show.
        e.configure(pointList, integerValues, hold, 0, 1, 1, 1, false, false);
        EXPECT_EQ(e.configurePreset(c.kind), c.result) << int(c.kind);
        EXPECT_EQ(e.form(), c.form) << int(c.kind);
        EXPECT_EQ(e.minimum(), c.minimum);
        EXPECT_EQ(e.maximum(), c.maximum);
    }
}

TEST(Envelope, NearestPointAndPointAt) {
    CEnvelope e;
    e.configure(pointArray, realValues, linear, 0, 10, 0, 1, false, false);
    e.addPoint(0.5, 3.0f);
    EXPECT_EQ(e.nearestPoint(0.2), 0);
    // The points stand at 0, 0.5 and 1, so the choice changes at 0.25 and 0.75.
    EXPECT_EQ(e.nearestPoint(0.3), 1);
    EXPECT_EQ(e.nearestPoint(0.8), 2);
    EXPECT_EQ(e.nearestPoint(-4.0), 0);
    int index = -1;
    double x = -1.0;
    float y = -1.0f;
    // Returns the nearest point's own position, 0.5, not the 0.45 asked for.
    e.pointAt(0.45, &index, &x, &y);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 3.0f);
    CEnvelope table;
    table.configure(valueTable, realValues, linear, 0, 10, 6, 3, false, false);
    // For a table the index comes back as 0 and y is the entry's value. The index held 1 before,
    // so this shows that it was written.
    table.pointAt(2.0, &index, &x, &y);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(y, 6.0f);
}

TEST(Envelope, CopiesCarryConfigurationAndPointsInEveryForm) {
    for (const std::uint8_t form : {pointList, valueTable, pointArray}) {
        CEnvelope source;
        source.configure(form, realValues, linear, -10, 10, 1, 2, false, false);
        // For the table form these positions are indices: 0.0 and 0.4 both land on entry 0, where
        // 5 replaces 3, and 1.0 sets entry 1.
        source.addPoint(0.0, 3.0f);
        source.addPoint(0.4, 5.0f);
        source.addPoint(1.0, 7.0f);
        // A target with noStorage stays unconfigured. The others start with another kind, range
        // and size, so the copy has to replace their whole configuration and not just the values.
        for (const std::uint8_t targetForm : {noStorage, pointList, valueTable, pointArray}) {
            CEnvelope target;
            if (targetForm != noStorage)
                target.configure(targetForm, integerValues, hold, 0, 1, 0, 40, false, false);
            EXPECT_EQ(source.copyTo(target), 0);
            EXPECT_EQ(target.form(), form);
            EXPECT_EQ(target.minimum(), -10.0f);
            for (const double x : {0.0, 0.2, 0.4, 0.7, 1.0})
                EXPECT_FLOAT_EQ(target.evaluate(x), source.evaluate(x)) << int(form);
        }
    }
}

TEST(Envelope, ClearEmptiesAndOptionallyFreesStorage) {
    CEnvelope e;
    e.configure(pointArray, realValues, linear, 0, 10, 4, 1, false, false);
    // With true the points go but the storage stays at 25. The configuration survives too, so
    // reset can bring back both ends at the default 4.
    e.clear(true);
    EXPECT_EQ(e.pointCount(), 0);
    EXPECT_EQ(e.pointCapacity(), 25);
    EXPECT_EQ(e.evaluate(0.5), 0.0f);
    e.reset();
    EXPECT_FLOAT_EQ(e.evaluate(0.5), 4.0f);
    // With false the storage is freed as well, and the next reset allocates it anew.
    e.clear(false);
    EXPECT_EQ(e.pointCapacity(), 0);
    e.reset();
    EXPECT_EQ(e.pointCapacity(), 25);
    EXPECT_FLOAT_EQ(e.evaluate(0.5), 4.0f);
}

}  // namespace envelope_test
