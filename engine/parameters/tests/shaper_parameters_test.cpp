/*
 * Checks two oscillators, a timed transition and a triggered sequence. The timed ones get their
 * sample rate from the context and move on by 256 frames at a cycle, while a commit applies
 * settings without letting time pass. Comparing the two shows whether a new setting makes the
 * output jump. The sequence has no clock and steps on triggers alone.
 */
#include "ParameterDriver.hpp"

#include "kestrane/parameters/FAudioParamOscilator.hpp"
#include "kestrane/parameters/FAudioParamTransition.hpp"
#include "kestrane/parameters/VAudioParamOscillator.hpp"
#include "kestrane/parameters/VAudioParameterSequence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kestrane::core::parameters;
using Pushes = std::vector<float>;

namespace shaper_parameters_test {

// The number a sub-block pushed last (a setting before it may have pushed one more).
float last(const Pushes& pushes) {
    // This check does not end the test, so an empty list must not reach back(); the NaN returned
    // instead also fails the comparisons that follow.
    EXPECT_FALSE(pushes.empty());
    return pushes.empty() ? std::nanf("") : pushes.back();
}

struct FrameOscillatorCase {
    float sampleRate;
    float frequency;
};

class FrameOscillator : public ::testing::TestWithParam<FrameOscillatorCase> {};

TEST_P(FrameOscillator, OutputsTheSineOfTheElapsedFrames) {
    FAudioParamOscilator oscillator(contextAt(GetParam().sampleRate));
    DrivenParameter driven(oscillator);
    oscillator.setParameter(2, GetParam().frequency);
    for (int tick = 1; tick <= 20; ++tick) {
        // The angle follows from the total frames, so errors must not build up over the ticks. At
        // 441 Hz and 44100 Hz a tick is 2.56 turns, and the first output is the sine of 0.56
        // turns, about -0.37.
        const double expected =
            std::sin(2.0 * std::numbers::pi * GetParam().frequency * tick * 256 / GetParam().sampleRate);
        EXPECT_NEAR(last(driven.cycle()), expected, 2e-3) << "tick " << tick;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameOscillator,
                         ::testing::Values(FrameOscillatorCase{44100.0f, 441.0f}, FrameOscillatorCase{48000.0f, 3.0f}));

TEST(FrameOscillator, AFrequencyChangeKeepsTheAngleAndZeroKeepsTheCounter) {
    FAudioParamOscilator oscillator(contextAt(44100.0f));
    DrivenParameter driven(oscillator);
    oscillator.setParameter(2, 5.0f);
    const float before = last(driven.cycle());
    oscillator.setParameter(2, 10.0f);
    // No frames have passed, so the output must stay the same; an unscaled frame counter would
    // double the angle along with the frequency.
    EXPECT_NEAR(last(driven.commit()), before, 1e-5);
    oscillator.setParameter(2, 0.0f);
    EXPECT_EQ(last(driven.commit()), 0.0f);
    EXPECT_EQ(last(driven.cycle()), 0.0f);  // no NaN while standing
    oscillator.setParameter(2, 10.0f);
    // Coming back from zero must not divide by the old frequency, which would leave the angle
    // infinite or NaN for good.
    EXPECT_TRUE(std::isfinite(last(driven.cycle())));
}

struct RampCase {
    float sampleRate;
    float target;
    float seconds;
    std::vector<float> outputs;  // pushed by consecutive sub-blocks of 256 frames
};

class TransitionRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(TransitionRamp, StepsOncePerSubBlockAndStopsAtTheTarget) {
    FAudioParamTransition transition(contextAt(GetParam().sampleRate));
    DrivenParameter driven(transition);
    transition.setParameter(3, GetParam().seconds);
    transition.setParameter(2, GetParam().target);
    // Takes away what the settings themselves push, so that the outputs below come from timed
    // sub-blocks.
    driven.commit();
    std::vector<float> outputs;
    for (std::size_t i = 0; i < GetParam().outputs.size(); ++i) {
        const Pushes pushed = driven.cycle();
        outputs.push_back(pushed.empty() ? std::nanf("") : pushed.back());
    }
    ASSERT_EQ(outputs.size(), GetParam().outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_NEAR(outputs[i], GetParam().outputs[i], 1e-4) << "sub-block " << i + 1;
    }
    // A rounding residue may take one more sub-block; at the target nothing moves or is pushed.
    const Pushes residue = driven.cycle();
    EXPECT_TRUE(residue.empty() || residue.back() == GetParam().target);
    EXPECT_TRUE(driven.cycle().empty());
}

// 0.01 s at 44100 Hz is 441 frames, so one sub-block covers 256/441 of the way and the second is
// cut at the target. 0.016 s at 48000 Hz is 768 frames, exactly three sub-blocks of -1.
INSTANTIATE_TEST_SUITE_P(Rates, TransitionRamp,
                         ::testing::Values(RampCase{44100.0f, 1.0f, 0.01f, {256.0f / 441.0f, 1.0f}},
                                           RampCase{48000.0f, -3.0f, 0.016f, {-1.0f, -2.0f, -3.0f}}));

TEST(Oscillator, AZeroCrossfadeChangesAtTheSecondUpdate) {
    VAudioParamOscillator oscillator(contextAt(48000.0f));
    DrivenParameter driven(oscillator);
    oscillator.setParameter(5, 3.0f);  // sawtooth
    driven.cycle();
    driven.cycle();
    oscillator.setParameter(2, 0.5f);
    const float old = last(driven.commit());
    EXPECT_LE(std::fabs(old), 0.1f);  // still the old amplitude
    const float next = last(driven.cycle());
    // Above 0.1 is out of reach for the old amplitude, so this proves that the new one is in use.
    EXPECT_GT(std::fabs(next), 0.1f);
    EXPECT_LE(std::fabs(next), 0.5f);
}

TEST(Oscillator, ASineFrequencyChangeContinuesWithoutAJump) {
    VAudioParamOscillator oscillator(contextAt(48000.0f));
    DrivenParameter driven(oscillator);
    oscillator.setParameter(2, 1.0f);
    for (int i = 0; i < 3; ++i) {
        driven.cycle();
    }
    float previous = last(driven.cycle());
    oscillator.setParameter(3, 50.0f);
    const float changed = last(driven.commit());
    EXPECT_NEAR(changed, previous, 0.05f);
    // 50 Hz at 256-frame steps moves the phase by 1.68 rad per sub-block.
    previous = changed;
    const float after = last(driven.cycle());
    // A sine of amplitude 1 changes by at most 2 * sin(step / 2) over a phase step, about 1.49 for
    // 1.68 rad; the small extra covers rounding.
    EXPECT_LE(std::fabs(after - previous), 2.0f * std::sin(1.68f / 2.0f) + 1e-3f);
}

TEST(Oscillator, RectificationAndSeededNoise) {
    auto noise = [](int seed, int rectify) {
        VAudioParamOscillator oscillator(contextAt(48000.0f));
        DrivenParameter driven(oscillator);
        // The seed is set before the first cycle, so two runs with the same seed can be compared
        // value by value.
        oscillator.setParameter(8, static_cast<float>(seed));
        oscillator.setParameter(7, static_cast<float>(rectify));
        oscillator.setParameter(5, 4.0f);  // white noise
        std::vector<float> values;
        for (int i = 0; i < 40; ++i) {
            values.push_back(last(driven.cycle()));
        }
        return values;
    };
    EXPECT_EQ(noise(5, 0), noise(5, 0));
    for (float value : noise(5, 1)) {
        // Rectified noise has no negative half, and the untouched amplitude limits it to 0.1.
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 0.1f);
    }
}

TEST(Oscillator, OnlyTheFrequencyVariablesCarryTheFrequencyFlag) {
    const FAudioParamOscilator frames(contextAt(48000.0f));
    const VAudioParamOscillator waves(contextAt(48000.0f));
    const FAudioParam* const oscillators[] = {&frames, &waves};
    for (const FAudioParam* oscillator : oscillators) {
        for (const auto& [name, variable] : oscillator->getVariables()) {
            EXPECT_EQ(variable->getFlags(), name == "frequency" ? kestrane::core::settingflags::frequency : 0)
                << oscillator->getTypeName() << " " << name;
        }
    }
}

TEST(Sequence, StepsPerTriggerLoopsAndRestarts) {
    VAudioParameterSequence sequence({});
    DrivenParameter driven(sequence);
    EXPECT_EQ(sequence.setParameterEx(2, "1|2", ""), 2);
    // A second text is appended and does not replace the first, so the list is now 1, 2, 3.
    sequence.setParameterEx(2, "3", "");
    EXPECT_EQ(driven.commit(), Pushes{});
    for (float expected : {1.0f, 2.0f, 3.0f}) {
        sequence.setParameter(1, 1.0f);
        EXPECT_EQ(driven.commit(), Pushes{expected});
    }
    sequence.setParameter(1, 1.0f);
    // The list is used up and looping is off, so a fourth trigger sends nothing.
    EXPECT_EQ(driven.commit(), Pushes{});
    sequence.setParameter(3, 1.0f);
    sequence.setParameter(1, 1.0f);
    EXPECT_EQ(driven.commit(), Pushes{1.0f});
    sequence.setParameter(1, 1.0f);
    // Restarts the list, and the number set does not matter. The triggers on both sides share one
    // commit, which pushes the final item alone.
    sequence.setParameter(4, 0.0f);
    sequence.setParameter(1, 1.0f);
    EXPECT_EQ(driven.commit(), Pushes{1.0f});
    sequence.setParameter(2, 0.1234567f);
    for (int i = 0; i < 3; ++i) {
        sequence.setParameter(1, 1.0f);
    }
    // The number was appended after 3 in shortened form, as 0.123457. From item 1, three triggers
    // pass 2 and 3 and stop on it.
    EXPECT_EQ(driven.commit(), Pushes{0.123457f});
    EXPECT_THROW(sequence.setParameterEx(2, "5|x", ""), std::runtime_error);
    sequence.setParameter(1, 1.0f);
    EXPECT_EQ(driven.commit(), Pushes{5.0f});  // the items before the bad one were appended
}

}  // namespace shaper_parameters_test
