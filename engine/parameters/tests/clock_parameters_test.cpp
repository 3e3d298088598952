#include "ParameterDriver.hpp"

#include "kestrane/parameters/VAudioParameterClock.hpp"
#include "kestrane/parameters/VAudioParameterClockRandomNormal.hpp"
#include "kestrane/parameters/VAudioParameterClockRandomUniform.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrane::core::parameters;
using Cycles = std::vector<int>;

struct BeatCase {
    float sampleRate;
    float period;  // negative: never set
    int cycles;
    Cycles beats;  // sub-blocks of 256 frames (from 1) that beat
};

class ClockBeats : public ::testing::TestWithParam<BeatCase> {};

TEST_P(ClockBeats, BeatWhenTheElapsedTimeReachesThePeriod) {
    VAudioParameterClock clock(contextAt(GetParam().sampleRate));
    DrivenParameter driven(clock);
    if (GetParam().period >= 0.0f) {
        clock.setParameter(6, GetParam().period);
    }
    EXPECT_EQ(driven.cyclesPushing(1.0f, GetParam().cycles), GetParam().beats);
}

// 0.5 s is 93.75 sub-blocks at 48 kHz and 86.13 at 44.1 kHz; the remainder carries over.
INSTANTIATE_TEST_SUITE_P(
    Rates, ClockBeats,
    ::testing::Values(BeatCase{48000.0f, 0.5f, 300, {94, 188, 282}}, BeatCase{44100.0f, 0.5f, 350, {87, 173, 259, 345}},
                      BeatCase{44100.0f, -1.0f, 400, {1, 173, 345}},  // never given a period: 1 s after a first beat
                      BeatCase{48000.0f, 0.0f, 4, {1, 2, 3, 4}}));

TEST(Clock, FireNowStopAndStart) {
    VAudioParameterClock clock(contextAt(48000.0f));
    DrivenParameter driven(clock);
    clock.setParameter(6, 0.5f);
    driven.cyclesPushing(1.0f, 10);
    clock.setParameter(3, 0.5f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 1), Cycles{});
    clock.setParameter(3, 1.0f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 1), Cycles{1});
    driven.cyclesPushing(1.0f, 50);  // 50 sub-blocks into the next period
    clock.setParameter(4, 1.0f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 300), Cycles{});
    clock.setParameter(5, 1.0f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 100), Cycles{43});  // resumes where it stopped
}

// At 32768 Hz a sub-block of 256 frames lasts exactly 1/128 s, so periods below count whole sub-blocks.
constexpr float binaryRate = 32768.0f;

struct ModeCase {
    int mode;
    float newPeriod;
    Cycles beats;  // from the change, made 24 sub-blocks (0.1875 s) after a beat
};

class PeriodChange : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PeriodChange, FollowsTheMode) {
    VAudioParameterClock clock(contextAt(binaryRate));
    DrivenParameter driven(clock);
    clock.setParameter(2, static_cast<float>(GetParam().mode));
    clock.setParameter(6, 0.5f);  // 64 sub-blocks
    ASSERT_EQ(driven.cyclesPushing(1.0f, 64), Cycles{64});
    driven.cyclesPushing(1.0f, 24);
    clock.setParameter(6, GetParam().newPeriod);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 200), GetParam().beats);
}

INSTANTIATE_TEST_SUITE_P(Modes, PeriodChange,
                         ::testing::Values(ModeCase{0, 1.0f, {40, 168}},  // the old period first, then the new one
                                           ModeCase{1, 1.0f, {128}},      // the count restarts at the change
                                           ModeCase{2, 1.0f, {80}},       // 0.8125 s counted from the last beat
                                           ModeCase{
                                               2, 0.125f, {1, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192}}));

TEST(UniformClock, EqualBoundsGiveThatPeriodAndAnInvertedMinimumIsLowered) {
    VAudioParameterClockRandomUniform clock(contextAt(binaryRate));
    DrivenParameter driven(clock);
    clock.setParameter(6, 0.0234375f);  // 3 sub-blocks
    clock.setParameter(7, 0.0234375f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 12), (Cycles{3, 6, 9, 12}));
    clock.setParameter(6, 10.0f);  // above the maximum: lowered to it at the next beat
    clock.setParameter(7, 0.0625f);
    EXPECT_EQ(driven.cyclesPushing(1.0f, 30), (Cycles{3, 11, 19, 27}));
}

template <class Clock>
Cycles beatsAfterSeed(int seed) {
    Clock clock(contextAt(44100.0f));
    DrivenParameter driven(clock);
    clock.setParameter(8, static_cast<float>(seed));
    clock.setParameter(6, 0.01f);
    clock.setParameter(7, 0.5f);
    return driven.cyclesPushing(1.0f, 500, 441);
}

TEST(RandomClocks, TheSameSeedGivesTheSameBeats) {
    EXPECT_EQ(beatsAfterSeed<VAudioParameterClockRandomUniform>(7),
              beatsAfterSeed<VAudioParameterClockRandomUniform>(7));
    EXPECT_NE(beatsAfterSeed<VAudioParameterClockRandomUniform>(7),
              beatsAfterSeed<VAudioParameterClockRandomUniform>(8));
    EXPECT_EQ(beatsAfterSeed<VAudioParameterClockRandomNormal>(7), beatsAfterSeed<VAudioParameterClockRandomNormal>(7));
}

TEST(NormalClock, PeriodsStayWithinTheBounds) {
    VAudioParameterClockRandomNormal clock(contextAt(44100.0f));
    DrivenParameter driven(clock);
    clock.setParameter(9, 0.1f);
    clock.setParameter(10, 1.0f);
    clock.setParameter(6, 0.1f);
    clock.setParameter(7, 0.2f);
    const Cycles beats = driven.cyclesPushing(1.0f, 1000, 441);
    ASSERT_GT(beats.size(), 10u);
    for (std::size_t i = 1; i < beats.size(); ++i) {
        EXPECT_GE(beats[i] - beats[i - 1], 10);
        EXPECT_LE(beats[i] - beats[i - 1], 21);
    }
}

TEST(NormalClock, AMeanFarOutsideTheBoundsStillBeats) {
    VAudioParameterClockRandomNormal clock(contextAt(binaryRate));
    DrivenParameter driven(clock);
    clock.setParameter(9, 100.0f);
    clock.setParameter(10, 0.01f);
    clock.setParameter(6, 0.0625f);
    clock.setParameter(7, 0.125f);
    // The redraws give up and clamp to the maximum: 16 sub-blocks.
    EXPECT_EQ(driven.cyclesPushing(1.0f, 50), (Cycles{16, 32, 48}));
}

TEST(NormalClock, RefusesAMinimumAboveTheMaximumWhenItIsSet) {
    VAudioParameterClockRandomNormal clock(contextAt(44100.0f));
    DrivenParameter driven(clock);
    clock.setParameter(7, 5.0f);
    try {
        clock.setParameter(6, 10.0f);
        FAIL() << "expected the range to be refused";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()),
                  "class std::invalid_argument: VAudioParameterRandom::setValue => min value "
                  "(10) can't be higher than max (5)\n");
    }
    // In the mode that defers changes to the next beat the refusal still comes at set time, and the
    // beats go on with the last accepted range.
    clock.setParameter(6, 0.05f);
    clock.setParameter(7, 0.05f);
    EXPECT_THROW(clock.setParameter(6, 0.5f), std::invalid_argument);
    EXPECT_NO_THROW(driven.cyclesPushing(1.0f, 600, 441));
    EXPECT_FALSE(driven.cyclesPushing(1.0f, 10, 441).empty());
}
