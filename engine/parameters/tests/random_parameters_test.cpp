/*
 * Checks a random parameter that draws when triggered and one that draws by itself as frames pass.
 * Settings are made first, then a commit or a cycle collects what was pushed. Drawn numbers are
 * compared as sets, so the tests check which steps appear and how far apart repeats are, not a
 * particular order. Timing is checked by noting the sub-blocks that pushed something.
 */
#include "ParameterDriver.hpp"

#include "kestrane/parameters/FAudioParamAutoRandom.hpp"
#include "kestrane/parameters/FAudioParamRandom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace kestrane::core::parameters;
using Cycles = std::vector<int>;

namespace random_parameters_test {

struct Steps {
    float lower;
    float upper;
    bool includeMax;
    int noRepeat = 0;
    bool bag = false;
};

// `count` draws of a triggered random parameter in integer steps.
std::vector<float> draws(const Steps& steps, int count, int seed = 11) {
    FAudioParamRandom random({});
    DrivenParameter driven(random);
    random.setParameter(8, static_cast<float>(seed));
    // Switches to integer steps; without it the draws are fractional numbers between the bounds.
    random.setParameter(5, 1.0f);
    random.setParameter(2, steps.lower);
    random.setParameter(3, steps.upper);
    random.setParameter(4, steps.includeMax ? 1.0f : 0.0f);
    random.setParameter(6, static_cast<float>(steps.noRepeat));
    random.setParameter(7, steps.bag ? 1.0f : 0.0f);
    std::vector<float> drawn;
    for (int i = 0; i < count; ++i) {
        // Setting id 1 is the trigger, whatever the number: 0 draws as well.
        random.setParameter(1, 0.0f);
        // at() throws when nothing was pushed, so a missing draw fails the test rather than
        // reading past an empty vector.
        drawn.push_back(driven.commit().at(0));
    }
    return drawn;
}

std::set<float> distinct(const std::vector<float>& values) { return {values.begin(), values.end()}; }

struct SpanCase {
    Steps steps;
    std::set<float> values;
};

class IntegerSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(IntegerSpan, DrawsEveryStepAndNothingElse) {
    // With four steps, the chance that 200 even draws miss one is negligible, and the comparison
    // of sets catches both missing and extra numbers.
    EXPECT_EQ(distinct(draws(GetParam().steps, 200)), GetParam().values);
}

// Fractional bounds give the whole numbers between them: -1.5 to 2.5 gives -1 to 2. A no-repeat
// count of 5 over four steps must not block every step.
INSTANTIATE_TEST_SUITE_P(Bounds, IntegerSpan,
                         ::testing::Values(SpanCase{{0, 3, false}, {0, 1, 2}}, SpanCase{{0, 3, true}, {0, 1, 2, 3}},
                                           SpanCase{{-1.5f, 2.5f, true}, {-1, 0, 1, 2}},
                                           SpanCase{{4, 4, false}, {4}},  // no step: the lower bound
                                           SpanCase{{0, 3, true, 2, true}, {0, 1, 2, 3}},
                                           SpanCase{{0, 3, true, 5, false}, {0, 1, 2, 3}}));

TEST(RandomParameter, TheBagDealsEveryStepOncePerCycle) {
    const std::vector<float> drawn = draws({0, 3, true, 0, true}, 40);
    // Cycles are aligned to the first draw, so the blocks must not overlap; a window across two
    // cycles may hold a step twice.
    for (std::size_t cycle = 0; cycle < drawn.size(); cycle += 4) {
        EXPECT_EQ(distinct({drawn.begin() + cycle, drawn.begin() + cycle + 4}), (std::set<float>{0, 1, 2, 3}));
    }
}

struct WindowCase {
    Steps steps;
    std::size_t window;  // draws within which no step comes twice
};

class NoRepeatWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(NoRepeatWindow, HoldsAcrossCycles) {
    const std::vector<float> drawn = draws(GetParam().steps, 300);
    // The window slides by one draw, so it also spans the border between two bags, where a plain
    // reshuffle could repeat a step. Its length is the no-repeat count plus the current draw.
    for (std::size_t i = 0; i + GetParam().window <= drawn.size(); ++i) {
        const std::vector<float> window(drawn.begin() + i, drawn.begin() + i + GetParam().window);
        EXPECT_EQ(distinct(window).size(), GetParam().window) << "at draw " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, NoRepeatWindow,
                         ::testing::Values(WindowCase{{0, 3, true, 2, true}, 3},     // bag, window 2
                                           WindowCase{{0, 3, true, 2, false}, 3},    // no bag
                                           WindowCase{{0, 2, true, 5, false}, 3}));  // clamped to 2 of 3 steps

TEST(RandomParameter, AHugeSpanDrawsUniformlyWithoutABag) {
    const std::vector<float> drawn = draws({0, 1e9f, true, 3, true}, 100);
    // A few equal numbers are tolerated: near 1e9 neighbouring floats are 64 apart, so different
    // steps can round to the same one.
    EXPECT_GT(distinct(drawn).size(), 95u);
    for (float value : drawn) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1e9f);
    }
}

TEST(RandomParameter, FloatDrawsStayWithinTheBounds) {
    FAudioParamRandom random({});
    DrivenParameter driven(random);
    random.setParameter(2, -2.0f);
    random.setParameter(3, 0.5f);
    for (int i = 0; i < 500; ++i) {
        random.setParameter(1, 0.0f);
        const float value = driven.commit().at(0);
        EXPECT_GE(value, -2.0f);
        EXPECT_LT(value, 0.5f);
    }
    random.setParameter(2, 0.5f);
    random.setParameter(1, 0.0f);
    EXPECT_EQ(driven.commit().at(0), 0.5f);  // equal bounds, upper excluded
    EXPECT_EQ(driven.commit().size(), 0u);   // nothing set: nothing drawn
}

TEST(RandomParameter, TheSameSeedGivesTheSameDraws) {
    EXPECT_EQ(draws({0, 100, true, 3, true}, 50, 5), draws({0, 100, true, 3, true}, 50, 5));
    EXPECT_NE(draws({0, 100, true}, 50, 5), draws({0, 100, true}, 50, 6));
}

struct RateCase {
    float sampleRate;
    float rate;
    // The numbers are sub-block positions, not drawn values.
    Cycles draws;  // sub-blocks of 256 frames (from 1) that draw
};

class AutoRandomRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(AutoRandomRate, DrawsAtTheFirstTickAndEveryPeriod) {
    FAudioParamAutoRandom random(contextAt(GetParam().sampleRate));
    DrivenParameter driven(random);
    // A rate that is not positive means here that the default is left in place.
    if (GetParam().rate > 0.0f) {
        random.setParameter(4, GetParam().rate);
    }
    Cycles drawing;
    for (int i = 1; i <= 260; ++i) {
        if (!driven.cycle().empty()) {
            drawing.push_back(i);
        }
    }
    EXPECT_EQ(drawing, GetParam().draws);
}

// A draw comes when more than one period of frames has accumulated.
INSTANTIATE_TEST_SUITE_P(Rates, AutoRandomRate,
                         ::testing::Values(RateCase{44100.0f, 2.0f, {1, 87, 173, 259}},
                                           RateCase{48000.0f, 2.0f, {1, 94, 188}},
                                           RateCase{48000.0f, -1.0f, {1, 188}}));  // default: one draw a second

TEST(AutoRandom, SettingsDoNotDrawAndAZeroRateIsTenThousandSeconds) {
    FAudioParamAutoRandom random(contextAt(44100.0f));
    DrivenParameter driven(random);
    EXPECT_EQ(driven.cycle().size(), 1u);
    random.setParameter(2, 5.0f);
    EXPECT_EQ(driven.commit().size(), 0u);
    random.setParameter(4, 0.0f);
    // 2000 sub-blocks are 512000 frames, about 11.6 seconds, far less than the period, so a draw
    // here would mean that zero was taken as a very fast rate.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(driven.cycle().empty());
    }
    EXPECT_EQ(random.getParameterId("seed"), 9);
    EXPECT_EQ(random.setParameter(1, 1.0f), -1);
}

}  // namespace random_parameters_test
