/*
 * Steps trigger parameters through sub-blocks and compares what they push, and when. A test wraps
 * a parameter in a DrivenParameter, writes its inputs by numeric id, then asks cycle() for the
 * pushes of one sub-block or cyclesPushing() for the numbers of the sub-blocks that pushed a given
 * value. Inputs written between two such calls belong to the same sub-block, so the order of
 * setParameter and cycle calls is part of what is checked.
 */
#include "ParameterDriver.hpp"

#include "kestrane/parameters/VAudioParameterBoolean2Trigger.hpp"
#include "kestrane/parameters/VAudioParameterTrigger.hpp"
#include "kestrane/parameters/VAudioParameterTriggerCounter.hpp"
#include "kestrane/parameters/VAudioParameterTriggerDelay.hpp"
#include "kestrane/parameters/VAudioParameterTriggerMix.hpp"

#include <gtest/gtest.h>

using namespace kestrane::core::parameters;
using Pushes = std::vector<float>;
using Cycles = std::vector<int>;

TEST(Trigger, AutoFireGivesOnePulseInALife) {
    VAudioParameterTrigger trigger({});
    DrivenParameter driven(trigger);
    trigger.setParameter(2, 1.0f);
    EXPECT_EQ(driven.cycle(), (Pushes{1.0f}));
    EXPECT_EQ(driven.cycle(), (Pushes{0.0f}));
    // Exact comparison with an empty list: auto-fire must not repeat once its closing 0 has gone
    // out.
    EXPECT_EQ(driven.cyclesPushing(1.0f, 20), Cycles{});
}

// The closing 0 comes within the same cycle here, while auto-fire sends it one cycle later. A
// value of 0.5 goes out as it is, gets no closing 0 and is not repeated.
TEST(Trigger, AValueOfOneIsSentAndEndedInTheSameSubBlock) {
    VAudioParameterTrigger trigger({});
    DrivenParameter driven(trigger);
    trigger.setParameter(1, 1.0f);
    EXPECT_EQ(driven.cycle(), (Pushes{1.0f, 0.0f}));
    trigger.setParameter(1, 0.5f);
    EXPECT_EQ(driven.cycle(), (Pushes{0.5f}));
    EXPECT_EQ(driven.cycle(), (Pushes{}));
}

TEST(TriggerMix, InputsSetInOneSubBlockGiveOnePulse) {
    VAudioParameterTriggerMix mix({});
    DrivenParameter driven(mix);
    EXPECT_EQ(driven.cycle(), (Pushes{}));
    mix.setParameter(3, 1.0f);
    mix.setParameter(5, 1.0f);
    EXPECT_EQ(driven.cycle(), (Pushes{1.0f}));
    EXPECT_EQ(driven.cycle(), (Pushes{0.0f}));
    // Writing 0 to an input is not a trigger, so the next cycle has nothing to push.
    mix.setParameter(4, 0.0f);
    EXPECT_EQ(driven.cycle(), (Pushes{}));
    EXPECT_EQ(mix.getParameterId("autoFire"), -1);
    EXPECT_EQ(mix.getParameterId("input4"), 6);
}

struct EdgeCase {
    // 0 pulses on both changes, 1 only on 0 to 1, 2 only on 1 to 0.
    int mode;
    Cycles pulses;  // sub-blocks (from 1) that start a pulse while the input goes 0, 1, 1, 0, 1
};

class EdgeTrigger : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeTrigger, PulsesAfterQualifyingChanges) {
    VAudioParameterBoolean2Trigger edge({});
    DrivenParameter driven(edge);
    edge.setParameter(4, static_cast<float>(GetParam().mode));
    Cycles pulses;
    const float inputs[] = {0, 1, 1, 0, 1};
    for (int i = 0; i < 5; ++i) {
        edge.setParameter(3, inputs[i]);
        const Pushes pushed = driven.cycle();
        // The empty check must come first, since front() on an empty vector is undefined; an input
        // that causes no pulse may push nothing.
        if (!pushed.empty() && pushed.front() == 1.0f) {
            // Counts inputs, not cycles: two cycles run per input, so the second 1 is step 3
            // although it is driven in cycles 5 and 6.
            pulses.push_back(i + 1);
        }
        driven.cycle();  // lets the pulse end before the next input
    }
    EXPECT_EQ(pulses, GetParam().pulses);
}

// The leading 0 pulses in no mode, nor does the repeated 1 at step 3: only a change from the
// previous input counts.
INSTANTIATE_TEST_SUITE_P(Modes, EdgeTrigger,
                         ::testing::Values(EdgeCase{0, {2, 4, 5}}, EdgeCase{1, {2, 5}}, EdgeCase{2, {4}}));

struct DelayCase {
    float sampleRate;
    float delay;
    Cycles pulses;  // sub-blocks of 256 frames (from 1) whose tick starts the pulse
};

class DelayTiming : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayTiming, FiresOnTheFirstTickThatReachesTheDelay) {
    VAudioParameterTriggerDelay delay(contextAt(GetParam().sampleRate));
    DrivenParameter driven(delay);
    delay.setParameter(3, GetParam().delay);
    delay.setParameter(2, 1.0f);
    // The window of 400 reaches past the latest expected tick (2 s at 44.1 kHz is 344.53
    // sub-blocks, so 345), and comparing the whole list also rules out a second pulse.
    EXPECT_EQ(driven.cyclesPushing(1.0f, 400), GetParam().pulses);
}

// 0.5 s at 48 kHz is 93.75 sub-blocks, at 44.1 kHz 86.13; a delay of 0 fires at the first tick.
INSTANTIATE_TEST_SUITE_P(Rates, DelayTiming,
                         ::testing::Values(DelayCase{48000.0f, 0.5f, {94}}, DelayCase{44100.0f, 0.5f, {87}},
                                           DelayCase{44100.0f, 2.0f, {345}}, DelayCase{48000.0f, 0.0f, {1}}));

TEST(TriggerDelay, PulseEndsOnTheNextTickAndWaitsForTheNextStart) {
    VAudioParameterTriggerDelay delay(contextAt(48000.0f));
    DrivenParameter driven(delay);
    delay.setParameter(3, 0.5f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 200), Cycles{});  // idle until started
    delay.setParameter(2, 1.0f);
    // The pulse starts at tick 94, so its 0 is due at 95; an earlier 0 would add an entry to the
    // list.
    EXPECT_EQ(driven.cyclesPushing(0.0f, 95), Cycles{95});
    // Writing 0 to the start input does not start a count: 200 further cycles, more than twice the
    // delay, stay without a pulse.
    delay.setParameter(2, 0.0f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 200), Cycles{});
}

struct DelayChangeCase {
    int mode;
    int cyclesBeforeChange;
    float newDelay;
    Cycles pulses;  // counted from the change
};

class DelayChange : public ::testing::TestWithParam<DelayChangeCase> {};

TEST_P(DelayChange, FollowsTheChangeMode) {
    VAudioParameterTriggerDelay delay(contextAt(48000.0f));
    DrivenParameter driven(delay);
    delay.setParameter(4, static_cast<float>(GetParam().mode));
    delay.setParameter(3, 0.5f);
    delay.setParameter(2, 1.0f);
    // Runs the count part of the way and drops the result; 40 is below the 94 ticks of the 0.5 s
    // delay, so no pulse has gone out when the delay changes.
    driven.cyclesPushing(1.0f, GetParam().cyclesBeforeChange);
    delay.setParameter(3, GetParam().newDelay);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 200), GetParam().pulses);
}

// 40 sub-blocks at 48 kHz are 0.213 s.
INSTANTIATE_TEST_SUITE_P(Modes, DelayChange,
                         ::testing::Values(DelayChangeCase{0, 40, 0.1f, {54}},     // the running count keeps 0.5 s
                                           DelayChangeCase{1, 40, 0.1f, {19}},     // restarts: 0.1 s from the change
                                           DelayChangeCase{2, 40, 0.1f, {1}},      // already passed: next tick
                                           DelayChangeCase{2, 40, 1.0f, {148}}));  // longer: counts on to 1 s

// The first count is finished before the second start, as 40 + 100 cycles exceed its 94 ticks. The
// new count then uses 0.1 s: 4800 frames are 18.75 sub-blocks, so it fires at tick 19. The start
// input needs no 0 in between.
TEST(TriggerDelay, ADeferredDelayAppliesToTheNextStart) {
    VAudioParameterTriggerDelay delay(contextAt(48000.0f));
    DrivenParameter driven(delay);
    delay.setParameter(3, 0.5f);
    delay.setParameter(2, 1.0f);
    driven.cyclesPushing(1.0f, 40);
    delay.setParameter(3, 0.1f);
    driven.cyclesPushing(1.0f, 100);
    delay.setParameter(2, 1.0f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 100), Cycles{19});
}

TEST(TriggerCounter, CountsNonZeroInputsAndResets) {
    VAudioParameterTriggerCounter counter({});
    DrivenParameter driven(counter);
    for (float expected : {1.0f, 2.0f, 3.0f}) {
        // The size of the input does not matter: 0.3 adds a whole 1 to the count.
        counter.setParameter(2, 0.3f);
        EXPECT_EQ(driven.cycle(), (Pushes{expected}));
    }
    counter.setParameter(2, 0.0f);
    EXPECT_EQ(driven.cycle(), (Pushes{}));
    // Id 3 resets the count, and the 0 is pushed to the target like a counted value.
    counter.setParameter(3, 1.0f);
    EXPECT_EQ(driven.cycle(), (Pushes{0.0f}));
    EXPECT_EQ(counter.setParameter(1, 5.0f), -1);
    EXPECT_TRUE(counter.isTimeDriven());
}
