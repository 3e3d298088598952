/*
 * Checks how DoZudu3PitchControl turns raw F0 and loudness into mapped values, for versions 0 to
 * 4. Each test builds a control from a version, a speaker count, one F0 mean per speaker and a
 * second list of means that affects the output gain, then usually calls step with a mel frame, F0,
 * loudness, speaker, switches and block number. F0 is counted in octaves, so adding 1 doubles the
 * pitch. Some results build up over many blocks, so those tests step one control in a loop with a
 * rising block number.
 */
#include "kestrane/ai/dozudu3/DoZudu3PitchControl.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace dozudu3_pitch_control_test {

using namespace kestrane::ai;

std::array<float, 93> melAt(float level) {
    std::array<float, 93> mel{};
    mel.fill(level);
    return mel;
}

// Tests start from these switches and turn on just the one they examine, so the adaptive limit
// cannot bend the other results.
DoZudu3PitchSwitches plain() {
    DoZudu3PitchSwitches switches;
    switches.adaptive = false;
    return switches;
}

TEST(DoZudu3PitchControl, ASilentMelFrameEstimatesSilence) {
    for (const int version : {0, 1, 2, 3}) {
        const DoZudu3PitchControl control(version, 1, {0.0f}, {});
        EXPECT_FLOAT_EQ(control.loudnessEstimate(melAt(-140.0f).data()), -1.0f) << version;
    }
}

TEST(DoZudu3PitchControl, OnlyVersion3HearsTheTwoLowestBands) {
    auto mel = melAt(-140.0f);
    // The other 91 bands stay at -140 dB, so an estimate above -1 can come from these two alone.
    mel[0] = mel[1] = -10.0f;
    EXPECT_FLOAT_EQ(DoZudu3PitchControl(0, 1, {0.0f}, {}).loudnessEstimate(mel.data()), -1.0f);
    const float version3 = DoZudu3PitchControl(3, 1, {0.0f}, {}).loudnessEstimate(mel.data());
    // Band 0 at -10 dB reads -30 dB after its -20 dB offset, band 1 -28 dB: about 87 dB over silence.
    EXPECT_NEAR(version3, (-28.4f + 115.0f) * 0.025f - 1.0f, 0.02f);
}

TEST(DoZudu3PitchControl, Version2PassesTheF0ThroughWithItsTransposition) {
    DoZudu3PitchControl control(2, 1, {}, {});
    const auto mel = melAt(-30.0f);
    EXPECT_FLOAT_EQ(control.step(mel.data(), -0.3f, 0.0f, 0, plain(), 0).f0, -0.3f);
    DoZudu3PitchSwitches up = plain();
    // Semitones over 12 give octaves: 12 / 12 = 1, and -0.3 + 1 = 0.7.
    up.transposition = 12.0f / 12.0f;
    const DoZudu3PitchResult result = control.step(mel.data(), -0.3f, 0.0f, 0, up, 1);
    EXPECT_FLOAT_EQ(result.f0, 0.7f);
    EXPECT_FLOAT_EQ(result.loudness, result.estimate);
}

TEST(DoZudu3PitchControl, QuantisationTruncatesToHalfOctaves) {
    DoZudu3PitchControl control(2, 1, {}, {});
    DoZudu3PitchSwitches quantise = plain();
    quantise.quantise = true;
    const auto mel = melAt(-30.0f);
    // Truncation goes towards zero: -0.74 * 2 = -1.48 becomes -1 and so -0.5, where rounding down
    // would give -1.0.
    for (const auto& [in, out] : {std::pair{0.74f, 0.5f}, {-0.74f, -0.5f}, {1.0f, 1.0f}, {0.49f, 0.0f}}) {
        EXPECT_FLOAT_EQ(control.step(mel.data(), in, 0.0f, 0, quantise, 3).f0, out) << in;
    }
}

TEST(DoZudu3PitchControl, MeanMatchingMovesASteadyF0OntoTheSpeakersMean) {
    DoZudu3PitchControl control(0, 2, {0.1f, -0.4f}, {});
    const auto mel = melAt(-20.0f);
    float f0 = 0.0f;
    // The input sits at 0.5 throughout, 0.9 above the mean of speaker 1. Only the last value is
    // checked, since the match needs time to settle.
    for (std::uint32_t block = 0; block < 400; ++block) {
        f0 = control.step(mel.data(), 0.5f, 0.0f, 1, plain(), block).f0;
    }
    EXPECT_NEAR(f0, -0.4f, 1e-3f);
}

TEST(DoZudu3PitchControl, TheAdaptiveSwitchHoldsTheF0WithinSevenTenthsOfAnOctave) {
    for (const float input : {3.0f, -3.0f}) {
        // A new control for each input keeps the first extreme out of the second result. With the
        // mean at 0.2, an input of 3 must land between 0.8 and 0.9, and -3 between -0.5 and -0.4.
        DoZudu3PitchControl control(1, 1, {0.2f}, {0.5f});
        DoZudu3PitchSwitches adaptive = plain();
        adaptive.adaptive = true;
        const float f0 = control.step(melAt(-20.0f).data(), input, 0.0f, 0, adaptive, 0).f0;
        EXPECT_LT(std::fabs(f0 - 0.2f), 0.7f) << input;
        EXPECT_GT(std::fabs(f0 - 0.2f), 0.6f) << input;
    }
}

TEST(DoZudu3PitchControl, Version4HearsSilenceDuringItsFirstSevenBlocks) {
    DoZudu3PitchControl control(4, 1, {0.0f}, {0.3f});
    // Version 4 is stepped without a mel frame and hears the loudness argument instead. The same
    // -10 must read as silence on blocks 0 to 6 and be heard from block 7.
    for (std::uint32_t block = 0; block < 7; ++block) {
        EXPECT_FLOAT_EQ(control.step(nullptr, 0.0f, -10.0f, 0, plain(), block).loudness, -1.0f) << block;
    }
    EXPECT_GT(control.step(nullptr, 0.0f, -10.0f, 0, plain(), 7).loudness, -1.0f);
}

TEST(DoZudu3PitchControl, Version4MapsWithinItsRangeAroundTheSpeakersMean) {
    DoZudu3PitchControl control(4, 2, {0.0f, -0.5f}, {0.3f, 0.3f});
    for (std::uint32_t block = 0; block < 600; ++block) {
        const float input = 0.8f * std::sin(0.05f * static_cast<float>(block));
        const float f0 = control.step(nullptr, input, -20.0f, 1, plain(), block).f0;
        ASSERT_TRUE(std::isfinite(f0));
        // The bound is 0.8 * tanh(1.5625), about 0.733, so F0 stays between about -1.233 and 0.233
        // around the mean of -0.5. The last term allows for float rounding.
        EXPECT_LE(std::fabs(f0 + 0.5f), 0.8f * std::tanh(1.25f * 2.5f * 0.5f) + 1e-5f) << block;
    }
}

TEST(DoZudu3PitchControl, TheVibratoSwingsAQuarterOctaveAtSevenToNineHertz) {
    DoZudu3PitchControl control(2, 1, {}, {});
    DoZudu3PitchSwitches vibrato = plain();
    vibrato.vibrato = true;
    const auto mel = melAt(-30.0f);
    int crossings = 0;
    float previous = 0.0f;
    const int blocks = 1000;  // 5 s of 5 ms blocks
    for (int block = 0; block < blocks; ++block) {
        const float swing = control.step(mel.data(), 0.0f, 0.0f, 0, vibrato, block).f0;
        EXPECT_LE(std::fabs(swing), 0.25f);
        // Counts changes of sign; block 0 has no predecessor. Each cycle crosses zero twice, so 7
        // Hz over 5 s gives 70 crossings and 9 Hz gives 90, with 2 to spare at either end for the
        // phase.
        crossings += block > 0 && (swing > 0.0f) != (previous > 0.0f);
        previous = swing;
    }
    EXPECT_GE(crossings, 2 * 7 * 5 - 2);
    EXPECT_LE(crossings, 2 * 9 * 5 + 2);
}

TEST(DoZudu3PitchControl, NoiseStaysWithinThreeOctaves) {
    DoZudu3PitchControl control(2, 1, {}, {});
    DoZudu3PitchSwitches noise = plain();
    noise.noise = true;
    const auto mel = melAt(-30.0f);
    float lowest = 0.0f, highest = 0.0f;
    for (int block = 0; block < 2000; ++block) {
        const float f0 = control.step(mel.data(), 0.0f, 0.0f, 0, noise, block).f0;
        lowest = std::min(lowest, f0);
        highest = std::max(highest, f0);
    }
    // The first pair of checks is the hard range; the second shows that the noise really uses it.
    // The input F0 is 0, so the output is the noise alone.
    EXPECT_GE(lowest, -3.0f);
    EXPECT_LE(highest, 3.0f);
    EXPECT_LT(lowest, -2.5f);
    EXPECT_GT(highest, 2.5f);
}

TEST(DoZudu3PitchControl, OutputGainByVersion) {
    EXPECT_FLOAT_EQ(DoZudu3PitchControl(2, 1, {}, {}).outputGain(0), 1.0f);
    // A mean of 0.8 lowers the output by 2 dB (a factor of about 0.794), and 0.3 raises it by 4 dB
    // (about 1.585).
    EXPECT_NEAR(DoZudu3PitchControl(0, 1, {0.0f}, {0.8f}).outputGain(0), std::pow(10.0, -0.1), 1e-6);
    EXPECT_NEAR(DoZudu3PitchControl(1, 2, {0.0f, 0.0f}, {0.8f, 0.3f}).outputGain(1), std::pow(10.0, 0.2), 1e-5);
    EXPECT_NEAR(DoZudu3PitchControl(4, 1, {0.0f}, {0.3f}).outputGain(0), std::pow(10.0, 0.2), 1e-5);
}

TEST(DoZudu3PitchControl, NonFiniteAndHugeInputsLeaveTheMappingFinite) {
    for (const int version : {0, 3, 4}) {
        DoZudu3PitchControl control(version, 1, {0.0f}, {0.3f});
        std::uint32_t block = 0;
        // These results are ignored on purpose: the blocks only try to spoil whatever the control
        // carries from step to step.
        for (const float bad : {NAN, INFINITY, -INFINITY, 1e30f}) {
            const auto mel = melAt(bad);
            control.step(mel.data(), bad, bad, 0, plain(), block++);
        }
        const auto mel = melAt(-20.0f);
        // Counting goes on from block 4, where the bad inputs ended, so a NaN held in the
        // control's state would show in these ordinary blocks.
        for (; block < 200; ++block) {
            const DoZudu3PitchResult result = control.step(mel.data(), 0.2f, -20.0f, 0, plain(), block);
            ASSERT_TRUE(std::isfinite(result.f0) && std::isfinite(result.loudness)) << version << " " << block;
            EXPECT_LE(std::fabs(result.f0), 8.0f);
        }
    }
}

TEST(DoZudu3PitchControl, MeansFewerThanTheSpeakersAreRefused) {
    EXPECT_THROW(DoZudu3PitchControl(0, 3, {0.0f, 0.1f}, {}), std::invalid_argument);
    EXPECT_THROW(DoZudu3PitchControl(0, 1, {}, {}), std::invalid_argument);
    EXPECT_THROW(DoZudu3PitchControl(4, 1, {0.0f}, {}), std::invalid_argument);
    // Version 1 accepts an empty second list, as the first test shows, but not one that covers
    // just some of its speakers. Version 4 needs that list, and version 2 needs neither.
    EXPECT_THROW(DoZudu3PitchControl(1, 2, {0.0f, 0.1f}, {0.5f}), std::invalid_argument);
    EXPECT_NO_THROW(DoZudu3PitchControl(2, 4, {}, {}));
}

}  // namespace dozudu3_pitch_control_test
