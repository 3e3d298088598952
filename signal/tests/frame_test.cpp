/*
 * Checks how a frame's storage grows, is recycled and is copied. A frame holds parallel arrays of
 * levels, frequencies and phases for its partials, single values such as pitch, and owned records
 * such as the descriptor and envelopes, while its flags tell which components are present.
 * Allocating sets flags, clearing removes them with or without giving up the storage, and copying
 * carries over what the source has. The tests compare array pointers and count allocations to
 * prove that storage is reused.
 */
#include "kestrane/signal/Frame.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

using namespace kestrane::signal;
using LuTransRT::CSMSFrame;

TEST(Frame, NewPartialsAreInitialisedAndGrowingKeepsTheOldEntries) {
    CSMSFrame frame;
    EXPECT_EQ(frame.allocatePartials(50, 7, true), 0);
    EXPECT_EQ(frame.flags, 0x7u);
    EXPECT_EQ(frame.partialCount(), 50);
    for (int i = 0; i < 50; ++i) {
        // A first allocation fills levels with 10000, while frequencies and phases start at 0.
        ASSERT_EQ(frame.levels()[i], 10000.0f);
        ASSERT_EQ(frame.frequencies()[i], 0.0f);
        ASSERT_EQ(frame.phases()[i], 0.0f);
        frame.frequencies()[i] = float(i + 1);
    }
    EXPECT_EQ(frame.allocatePartials(80, 7, true), 0);
    EXPECT_EQ(frame.partialCount(), 80);
    for (int i = 0; i < 80; ++i) {
        ASSERT_EQ(frame.frequencies()[i], i < 50 ? float(i + 1) : 0.0f);
        // Entries gained by growing start with level 0, not with the 10000 of a first allocation,
        // so code that looks for 10000 will not find it in entries 50 to 79.
        ASSERT_EQ(frame.levels()[i], i < 50 ? 10000.0f : 0.0f);
    }
    // A request for fewer partials neither shrinks the count nor moves the arrays, so pointers
    // taken before it stay usable.
    const float* frequencies = frame.frequencies();
    EXPECT_EQ(frame.allocatePartials(20, 7, true), 0);
    EXPECT_EQ(frame.partialCount(), 80);
    EXPECT_EQ(frame.frequencies(), frequencies);
    // A count of zero is refused with 2, and the refusal also clears the partial bits that were
    // set before.
    EXPECT_EQ(frame.allocatePartials(0, 7, true), 2);
    EXPECT_EQ(frame.flags & frameBits::partials, 0u);
}

TEST(Frame, AllocatingSetsFlagsForComponentsWithoutStorageAndCreatesTheDescriptor) {
    CSMSFrame frame;
    // These components need no array per partial, so a count of 0 is accepted. Levels do need one,
    // and the negative count further down is refused.
    EXPECT_EQ(frame.allocate(frameBits::pitch | frameBits::descriptor | frameBits::windowType, 0, true), 0);
    EXPECT_EQ(frame.flags, frameBits::pitch | frameBits::descriptor | frameBits::windowType);
    ASSERT_NE(frame.descriptor(), nullptr);
    EXPECT_EQ(frame.descriptor()->validityMask, 0);
    EXPECT_EQ(frame.allocate(frameBits::levels, -3, true), 2);
}

TEST(Frame, ClearingWithStorageKeptRecyclesTheFrame) {
    CSMSFrame frame;
    frame.allocatePartials(40, 7, true);
    frame.allocate(frameBits::allComponents, 40, true);
    // This bit is not part of allComponents: the clear below must leave exactly this flag
    // standing, so whoever recycles a frame has to reset it separately.
    frame.flags |= frameBits::pitchInCents;
    frame.pitch = 300.0f;
    frame.windowType = 4;
    frame.ensureEnvelope(frameBits::spectralEnvelope).configure(3, 1, 1, 0, 10, 5, 1, false, false);
    frame.envelope(frameBits::spectralEnvelope)->addPoint(0.5, 1.0f);
    const float* levels = frame.levels();
    EXPECT_EQ(frame.clear(frameBits::allComponents, true), 0);
    EXPECT_EQ(frame.flags, frameBits::pitchInCents);
    EXPECT_EQ(frame.levels(), levels);
    // A cleared window type is 255 and not 0, unlike the pitch, which goes back to 0.
    EXPECT_EQ(frame.windowType, 255);
    EXPECT_EQ(frame.pitch, 0.0f);
    EXPECT_EQ(frame.further[0], 0.0f);
    ASSERT_NE(frame.descriptor(), nullptr);
    EXPECT_EQ(frame.envelope(frameBits::spectralEnvelope)->pointCount(), 2);
    // Without keeping storage the arrays and owned records go.
    frame.allocate(frameBits::allComponents, 40, true);
    // With false as the second argument the pointers become null and the count 0, so the levels
    // pointer saved above must not be used after this call.
    frame.clear(frameBits::allComponents, false);
    EXPECT_EQ(frame.levels(), nullptr);
    EXPECT_EQ(frame.descriptor(), nullptr);
    EXPECT_EQ(frame.envelope(frameBits::spectralEnvelope), nullptr);
    EXPECT_EQ(frame.partialCount(), 0);
}

TEST(Frame, CopyDuplicatesEveryComponentAndTheTimeOnlyWhenAsked) {
    for (const bool copyTime : {false, true}) {
        CSMSFrame source;
        source.time = 1.5;
        source.allocatePartials(12, 7, true);
        source.allocate(frameBits::pitch | frameBits::descriptor | frameBits::windowType | frameBits::windowLength |
                            frameBits::spectralEnvelope | frameBits::repeatMarker,
                        12, true);
        for (int i = 0; i < 12; ++i)
            source.frequencies()[i] = 100.0f * (i + 1);
        // A pitch of -1200 makes sense only in cents, so the copy has to carry this flag along
        // with the value; without it the number would be read in another unit.
        source.flags |= frameBits::pitchInCents;
        source.pitch = -1200.0f;
        source.further[0] = -123.0f;
        source.descriptor()->salience = 0.75f;
        source.windowType = 10;
        source.windowLength = 1025;
        source.ensureEnvelope(frameBits::spectralEnvelope).configure(3, 1, 1, -100, 100, 0, 1, false, false);
        source.envelope(frameBits::spectralEnvelope)->addPoint(0.5, -30.0f);

        // The target holds no envelope: the copy creates one rather than writing through nothing.
        CSMSFrame target;
        EXPECT_EQ(source.copyTo(target, frameBits::allComponents, copyTime), 0);
        EXPECT_EQ(target.partialCount(), 12);
        EXPECT_EQ(target.frequencies()[11], 1200.0f);
        EXPECT_EQ(target.pitch, -1200.0f);
        EXPECT_NE(target.flags & frameBits::pitchInCents, 0u);
        EXPECT_EQ(target.further[0], -123.0f);
        EXPECT_EQ(target.descriptor()->salience, 0.75f);
        EXPECT_EQ(target.windowType, 10);
        EXPECT_EQ(target.windowLength, 1025);
        // The assertion ends the test here if the envelope is null, before the next line reads
        // through it.
        ASSERT_NE(target.envelope(frameBits::spectralEnvelope), nullptr);
        EXPECT_FLOAT_EQ(target.envelope(frameBits::spectralEnvelope)->evaluate(0.5), -30.0f);
        // Without copyTime the target keeps the 0.0 it was created with, not the source's 1.5.
        EXPECT_EQ(target.time, copyTime ? 1.5 : 0.0);
    }
}

TEST(Frame, ACopyOfAFrameWithoutPartialsIntoOneWithThemLeavesThemAlone) {
    CSMSFrame source;
    source.allocate(frameBits::pitch, 0, true);
    source.pitch = 220.0f;
    CSMSFrame target;
    target.allocatePartials(5, 7, true);
    // The mask asks for every component, but partials the source lacks are passed over, so the
    // target's five are neither removed nor resized.
    EXPECT_EQ(source.copyTo(target, frameBits::allComponents, false), 0);
    EXPECT_EQ(target.partialCount(), 5);
    EXPECT_EQ(target.pitch, 220.0f);
}

TEST(Frame, GrowsWithinStorageKeptFromALongerUseWithoutAllocating) {
    LuTransRT::CSMSFrame frame;
    ASSERT_EQ(frame.allocatePartials(10, frameBits::partials, true), 0);
    // This leaves a stale 7 in an entry that the next, shorter use with four partials does not
    // cover.
    frame.frequencies()[5] = 7.0f;
    frame.clear(frameBits::partials, true);  // recycled: the arrays stay
    ASSERT_EQ(frame.allocatePartials(4, frameBits::partials, true), 0);
    for (int i = 0; i < 4; ++i)
        frame.frequencies()[i] = 100.0f * (i + 1);
    // Ten entries are still stored, so going from four to eight must fit without touching the
    // heap.
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] { frame.allocatePartials(8, frameBits::partials, false); }), 0u);
    EXPECT_EQ(frame.partialCount(), 8);
    EXPECT_EQ(frame.frequencies()[3], 400.0f);
    // Entry 5 comes back into use and must read 0, not the stale 7, even though the last argument
    // was false. Reused storage therefore needs the same initial values as new storage.
    EXPECT_EQ(frame.frequencies()[5], 0.0f);
}
