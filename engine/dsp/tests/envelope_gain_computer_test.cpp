/*
 * Measures the compressor from outside by feeding it constant levels and dividing output by input.
 * Settled gains are compared with a separately computed soft-knee curve, and the way there is
 * compared with the attack and release times. Where only the curve matters, both times are 0, so
 * the first sample already shows the final gain. The remaining tests cover refused parameters,
 * non-finite samples, channel independence and the fast decibel conversion.
 */
#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/dsp/EnvelopeGainComputer.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kestrane::dsp;
using kestrane::dsp::testing::toDb;

namespace envelope_gain_computer_test {

constexpr float kSampleRate = 48000.0f;

// Gain applied to each sample of a constant input, in dB.
std::vector<double> gainTrace(EnvelopeGainComputer& compressor, float amplitude, std::size_t count) {
    // Processing overwrites the block, so the gain is output over input and amplitude must not be
    // 0. The compressor keeps its envelope between calls, so a second trace carries on where the
    // first ended.
    std::vector<float> block(count, amplitude);
    compressor.processMono(block.data(), block.size());
    std::vector<double> gains(count);
    for (std::size_t i = 0; i < count; ++i)
        gains[i] = toDb(block[i] / amplitude);
    return gains;
}

// The knee is a percentage of the threshold's magnitude: 50 with a threshold of -20 dB gives a
// knee 10 dB wide.
struct StaticCase {
    float thresholdDb;
    float ratio;
    float kneePercent;
    float inputDb;
};

// Textbook soft-knee curve, with the exact logarithm.
double expectedReductionDb(const StaticCase& c) {
    const double width = std::abs(c.thresholdDb) * c.kneePercent * 0.01;
    const double over = c.inputDb - c.thresholdDb;
    if (2.0 * over < -width)
        return 0.0;
    // The test for zero width also keeps a hard knee at exactly the threshold out of the division
    // below.
    if (2.0 * std::abs(over) > width || width <= 0.0)
        return over - over / c.ratio;
    // For -23 dB in, a -20 dB threshold, ratio 4 and a 10 dB knee, over is -3 and into is 2, so
    // the reduction is 0.75 * 4 / 20 = 0.15 dB.
    const double into = over + width / 2.0;
    return (1.0 - 1.0 / c.ratio) * into * into / (2.0 * width);
}

class SteadyStateReduction : public ::testing::TestWithParam<StaticCase> {};

TEST_P(SteadyStateReduction, SettlesOnTheStaticCurve) {
    const StaticCase c = GetParam();
    EnvelopeGainComputer compressor(0.0f, c.ratio, c.thresholdDb, 1.0f, 20.0f, c.kneePercent, kSampleRate);
    // One second is 1000 times the 1 ms attack, so the last sample has settled.
    const auto gains = gainTrace(compressor, std::pow(10.0f, c.inputDb / 20.0f), 48000);
    EXPECT_NEAR(-gains.back(), expectedReductionDb(c), 0.05);
}

INSTANTIATE_TEST_SUITE_P(ThresholdRatioKnee, SteadyStateReduction,
                         ::testing::Values(StaticCase{-20.0f, 4.0f, 0.0f, 0.0f},    // 15 dB
                                           StaticCase{-20.0f, 4.0f, 0.0f, -20.0f},  // at the threshold: none
                                           StaticCase{-20.0f, 4.0f, 0.0f, -30.0f},  // below: none
                                           StaticCase{-30.0f, 2.0f, 0.0f, -6.0f},
                                           StaticCase{-10.0f, 10.0f, 0.0f, -1.0f},
                                           StaticCase{-20.0f, 4.0f, 50.0f, -20.0f},  // centre of a 10 dB knee
                                           StaticCase{-20.0f, 4.0f, 50.0f, -23.0f},
                                           StaticCase{-20.0f, 4.0f, 50.0f, -16.0f},
                                           StaticCase{-20.0f, 4.0f, 50.0f, -10.0f},  // above the knee
                                           StaticCase{-40.0f, 1.0f, 0.0f, -3.0f}));

// Samples until the reduction has covered 1 - 1/e of its way from `from` to `to`.
std::size_t timeConstantSamples(const std::vector<double>& reductions, double from, double to) {
    // Between 0 and 15 dB the target is about 9.48 dB when rising and 5.52 dB when falling.
    const double target = to + (from - to) * std::exp(-1.0);
    for (std::size_t i = 0; i < reductions.size(); ++i)
        if ((to > from && reductions[i] >= target) || (to < from && reductions[i] <= target))
            return i + 1;
    // A trace that never gets there reports its full length, which then misses the expected count.
    return reductions.size();
}

TEST(EnvelopeGainComputer, AttackAndReleaseFollowTheirTimeConstants) {
    const float attackMs = 10.0f, releaseMs = 80.0f;
    EnvelopeGainComputer compressor(0.0f, 4.0f, -20.0f, attackMs, releaseMs, 0.0f, kSampleRate);

    auto attack = gainTrace(compressor, 1.0f, 48000);
    for (double& g : attack)
        g = -g;
    const double settled = attack.back();
    EXPECT_NEAR(settled, 15.0, 0.05);
    // At 48 samples per millisecond, 10 ms of attack is 480 samples and 80 ms of release is 3840.
    EXPECT_NEAR(static_cast<double>(timeConstantSamples(attack, 0.0, settled)), attackMs * 48.0, 2.0);

    auto release = gainTrace(compressor, 0.001f, 48000);  // -60 dB: far below the threshold
    for (double& g : release)
        g = -g;
    EXPECT_NEAR(static_cast<double>(timeConstantSamples(release, settled, 0.0)), releaseMs * 48.0, 2.0);
    EXPECT_NEAR(release.back(), 0.0, 1e-3);
}

TEST(EnvelopeGainComputer, ZeroTimesAndZeroSampleRateRespondAtOnce) {
    EnvelopeGainComputer instant(0.0f, 4.0f, -20.0f, 0.0f, 0.0f, 0.0f, kSampleRate);
    EnvelopeGainComputer noRate(0.0f, 4.0f, -20.0f, 10.0f, 10.0f, 0.0f, 0.0f);
    for (EnvelopeGainComputer* compressor : {&instant, &noRate}) {
        // One-sample traces leave no time to settle: the full 15 dB must be there on the first
        // sample and gone on the next.
        EXPECT_NEAR(gainTrace(*compressor, 1.0f, 1).front(), -15.0, 0.05);
        EXPECT_NEAR(gainTrace(*compressor, 0.001f, 1).front(), 0.0, 1e-6);
    }
    // Once the rate is known the configured times apply.
    noRate.setSampleRate(kSampleRate);
    // With a 10 ms attack the first sample covers only about 1/480 of the 15 dB, roughly 0.03 dB.
    EXPECT_GT(gainTrace(noRate, 1.0f, 1).front(), -1.0);
}

TEST(EnvelopeGainComputer, RatioOneAppliesOnlyTheMakeupGain) {
    EnvelopeGainComputer compressor(6.0f, 1.0f, -30.0f, 5.0f, 50.0f, 20.0f, kSampleRate);
    // At ratio 1 the slope 1 - 1/ratio is 0, so neither the level above the threshold nor the knee
    // can contribute any reduction.
    for (double g : gainTrace(compressor, 0.9f, 2000))
        EXPECT_NEAR(g, 6.0, 1e-3);
}

TEST(EnvelopeGainComputer, StereoChannelsAreCompressedIndependently) {
    EnvelopeGainComputer compressor(0.0f, 4.0f, -20.0f, 1.0f, 50.0f, 0.0f, kSampleRate);
    // The right channel sits at -40 dB, below the threshold, so it would change only if the left
    // channel's reduction reached it.
    std::vector<float> left(4800, 1.0f), right(4800, 0.01f);
    compressor.processStereo(left.data(), right.data(), left.size());
    EXPECT_NEAR(toDb(left.back()), -15.0, 0.05);
    for (float v : right)
        EXPECT_FLOAT_EQ(v, 0.01f);
}

TEST(EnvelopeGainComputer, ResetEnvelopeDropsTheReduction) {
    EnvelopeGainComputer compressor(0.0f, 4.0f, -20.0f, 1.0f, 500.0f, 0.0f, kSampleRate);
    gainTrace(compressor, 1.0f, 4800);
    EXPECT_LT(gainTrace(compressor, 0.01f, 1).front(), -10.0);  // slow release still holds the reduction
    compressor.resetEnvelope();
    EXPECT_NEAR(gainTrace(compressor, 0.01f, 1).front(), 0.0, 1e-6);
}

TEST(EnvelopeGainComputer, SettersIgnoreNotANumber) {
    EnvelopeGainComputer compressor(0.0f, 4.0f, -20.0f, 0.0f, 0.0f, 0.0f, kSampleRate);
    compressor.setRatio(NAN);
    compressor.setThreshold(NAN);
    compressor.setMakeupGain(NAN);
    compressor.setAttack(NAN);
    compressor.setKnee(NAN);
    // The 15 dB of the constructor's 4:1 at -20 dB shows that the earlier values survived the
    // refused ones.
    EXPECT_NEAR(gainTrace(compressor, 1.0f, 1).front(), -15.0, 0.05);
}

// A non-finite sample comes out as 0 and leaves no trace; the next samples are compressed as usual.
TEST(EnvelopeGainComputer, RecoversFromNonFiniteInput) {
    for (const float bad : {INFINITY, -INFINITY, NAN}) {
        EnvelopeGainComputer compressor(0.0f, 4.0f, -20.0f, 0.0f, 0.0f, 0.0f, kSampleRate);
        // With instant times, the full-scale sample right after the bad one must already get its
        // 15 dB; an envelope holding NaN or infinity could not give that.
        std::vector<float> block{0.5f, bad, 1.0f, 1.0f};
        compressor.processMono(block.data(), block.size());
        EXPECT_EQ(block[1], 0.0f) << bad;
        EXPECT_NEAR(toDb(block[2]), -15.0, 0.05) << bad;
        std::vector<float> left{bad, 1.0f}, right{1.0f, 1.0f};
        compressor.processStereo(left.data(), right.data(), 2);
        EXPECT_EQ(left[0], 0.0f) << bad;
        EXPECT_NEAR(toDb(left[1]), -15.0, 0.05) << bad;
        // This sample shares its frame with the bad one on the left, so it shows that the other
        // channel is still compressed normally.
        EXPECT_NEAR(toDb(right[0]), -15.0, 0.05) << bad;
    }
}

TEST(EnvelopeGainComputer, RatiosAtOrBelowZeroAreRefused) {
    // The two entry points differ: the setter keeps the ratio it had, here 4, while the
    // constructor has none to keep and ends up at 1.
    for (const float ratio : {0.0f, -2.0f, -INFINITY}) {
        EnvelopeGainComputer compressor(0.0f, 4.0f, -20.0f, 0.0f, 0.0f, 0.0f, kSampleRate);
        compressor.setRatio(ratio);
        EXPECT_NEAR(gainTrace(compressor, 1.0f, 3).back(), -15.0, 0.05) << ratio;
        EnvelopeGainComputer constructed(0.0f, ratio, -20.0f, 0.0f, 0.0f, 0.0f, kSampleRate);
        EXPECT_NEAR(gainTrace(constructed, 1.0f, 3).back(), 0.0, 1e-4) << ratio;  // ratio 1: no compression
    }
}

TEST(EnvelopeGainComputer, SettersChangeTheCurve) {
    EnvelopeGainComputer compressor(0.0f, 4.0f, -20.0f, 0.0f, 0.0f, 0.0f, kSampleRate);
    compressor.setThreshold(-10.0f);
    compressor.setRatio(2.0f);
    compressor.setMakeupGain(3.0f);
    // Full scale is 10 dB over the new threshold; at 2:1 half of that is removed, and 3 dB of
    // makeup leaves -2 dB.
    EXPECT_NEAR(gainTrace(compressor, 1.0f, 1).front(), -5.0 + 3.0, 0.05);
    // The setter takes a fraction where the constructor takes a percentage: 1.0 means the whole 10
    // dB of the threshold's magnitude.
    compressor.setKnee(1.0f);  // 10 dB knee centred on -10 dB: 0 dB input is at its upper edge
    EXPECT_NEAR(gainTrace(compressor, 1.0f, 1).front(), -5.0 + 3.0, 0.05);
    // An input of -10 dB lies at the knee's centre, so into is 5 and the reduction 0.5 * 25 / 20 =
    // 0.625 dB, leaving 2.375 dB after makeup.
    EXPECT_NEAR(gainTrace(compressor, std::pow(10.0f, -0.5f), 1).front(), -(0.5 * 25.0 / 20.0) + 3.0, 0.05);
}

TEST(FastAmplitudeToDb, TracksTheLogarithmOverTheAudioRange) {
    for (double db = -120.0; db <= 6.0; db += 0.37) {
        const float amplitude = static_cast<float>(std::pow(10.0, db / 20.0));
        EXPECT_NEAR(fastAmplitudeToDb(amplitude), db, 0.02) << db;
    }
    // Silence is held at a floor of -120 dB, since the logarithm of 0 would be minus infinity and
    // would spread through the envelope arithmetic.
    EXPECT_NEAR(levelDb(0.0f), -120.0, 0.02);
    EXPECT_TRUE(std::isfinite(levelDb(0.0f)));
}

}  // namespace envelope_gain_computer_test
