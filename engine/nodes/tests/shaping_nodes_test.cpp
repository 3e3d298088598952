// Distortion, time-domain pitch shift, the older vocoder, ring modulation and the granulator, measured on
// the signals they produce.
#include "ChainTestNodes.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeOverdrive.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeDistortion.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeOverdrive.hpp"
#include "kestrane/nodes/pitch/FAudioNodePitchN.hpp"
#include "kestrane/nodes/pitch/FAudioNodeVocoder.hpp"
#include "kestrane/nodes/pitch/VAudioNodeRingModulation.hpp"
#include "kestrane/nodes/sources/VAudioNodeOscillator.hpp"
#include "kestrane/nodes/time/VAudioNodeGranulator.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using kestrane::core::VariableInteger;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeOverdrive;
using kestrane::core::nodes::FAudioNodePitchN;
using kestrane::core::nodes::FAudioNodeVocoder;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeDistortion;
using kestrane::core::nodes::VAudioNodeGranulator;
using kestrane::core::nodes::VAudioNodeOverdrive;
using kestrane::core::nodes::VAudioNodeRingModulation;
using kestrane::dsp::testing::dominantFrequency;
using kestrane::dsp::testing::rms;
using kestrane::dsp::testing::sine;

namespace shaping_nodes_test {

constexpr double rate = 44100.0;

// Takes the signal by value because the node works in place, and returns that same buffer. The
// last block may be short: 3000 samples in blocks of 256 end with one of 184. The node keeps its
// state between calls.
std::vector<float> processed(FAudioNode& node, std::vector<float> x, std::size_t block = 256) {
    for (std::size_t start = 0; start < x.size(); start += block)
        node.processMono(x.data() + start, std::min(block, x.size() - start));
    return x;
}

TEST(Overdrive, ClipsAtTheThresholdAndScalesBackToFullScale) {
    FAudioNodeOverdrive clip;
    clip.setParameter(FAudioNodeOverdrive::thresholdId, 0.25f);
    const std::vector<float> out = processed(clip, {1.0f, 0.3f, 0.1f, -0.2f, -0.9f});
    // Samples are limited to 0.25 and then multiplied by 4: 0.3 becomes 1, and 0.1 becomes 0.4.
    // Exact comparison works because scaling by a power of two does not round.
    EXPECT_EQ(out, (std::vector<float>{1.0f, 1.0f, 0.4f, -0.8f, -1.0f}));
    clip.setParameter(FAudioNodeOverdrive::mixId, 0.0f);
    EXPECT_EQ(processed(clip, {0.3f, -0.9f}), (std::vector<float>{0.3f, -0.9f}));
}

TEST(Overdrive, NeutralCurvesAreTheIdentity) {
    VAudioNodeOverdrive rational;  // curve 0, amount 0.5
    VAudioNodeOverdrive cubic;
    cubic.setParameter(VAudioNodeOverdrive::curveId, 1.0f);
    cubic.setParameter(VAudioNodeOverdrive::amountId, 0.0f);
    VAudioNodeDistortion distortion;  // threshold 0 dB
    // With these settings each table must return its input unchanged, on both sides of zero and at
    // both ends. Later tests rely on the defaults being neutral.
    for (const auto* table : {&rational.getTable(), &cubic.getTable(), &distortion.getTable()}) {
        for (const float x : {-1.0f, -0.3f, 0.0f, 0.55f, 1.0f})
            EXPECT_NEAR(table->lookup(x, 1.0f), x, 1e-6) << x;
    }
}

TEST(Overdrive, FullAmountCubicFoldsFullScaleBackTowardsZero) {
    VAudioNodeOverdrive cubic;
    cubic.setParameter(VAudioNodeOverdrive::curveId, 1.0f);
    cubic.setParameter(VAudioNodeOverdrive::amountId, 1.0f);
    EXPECT_NEAR(cubic.getTable().lookup(1.0f, 1.0f), 0.0f, 1e-3);
    EXPECT_NEAR(cubic.getTable().lookup(-1.0f, 1.0f), 0.0f, 1e-3);
    // The curve lifts 0.4 although it returns to zero at full scale, so it rises and then falls.
    // Code that uses this table cannot assume that louder input gives louder output.
    EXPECT_GT(cubic.getTable().lookup(0.4f, 1.0f), 0.4f);
}

TEST(Overdrive, LowFrequenciesPassTheDefaultToneFilter) {
    VAudioNodeOverdrive overdrive;
    const std::vector<float> out = processed(overdrive, sine(200.0, rate, 8820));
    // The first 4410 samples are skipped so that the filter can settle. The curve is neutral by
    // default, so the expected 0.354 is simply the rms of a sine with peak 0.5.
    EXPECT_NEAR(rms(out.data() + 4410, 4410), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(Distortion, HardKneeClipsAtTheThresholdAndMakeupRestoresFullScale) {
    VAudioNodeDistortion distortion;
    distortion.setParameter(VAudioNodeDistortion::thresholdId, -20.0f);
    distortion.setParameter(VAudioNodeDistortion::hardnessId, 1.0f);
    // -20 dB is a linear threshold of 0.1, so 0.8 is cut to 0.1 while 0.05 passes.
    EXPECT_NEAR(distortion.getTable().lookup(0.8f, 1.0f), 0.1f, 1e-6);
    EXPECT_NEAR(distortion.getTable().lookup(-0.8f, 1.0f), -0.1f, 1e-6);
    EXPECT_NEAR(distortion.getTable().lookup(0.05f, 1.0f), 0.05f, 1e-6);
    distortion.setParameter(VAudioNodeDistortion::makeupId, 1.0f);
    const std::vector<float> out = processed(distortion, std::vector<float>(4410, 0.8f));
    // Makeup scales the clipped 0.1 back to 1. The last sample is read, after 0.1 s of constant
    // input.
    EXPECT_NEAR(out.back(), 1.0f, 1e-3);
}

TEST(Distortion, AsymmetricClipsOnlyThePositiveHalfHard) {
    VAudioNodeDistortion distortion;
    distortion.setParameter(VAudioNodeDistortion::thresholdId, -6.0f);
    // Read before the asymmetric mode is switched on, as the reference that the negative half must
    // still match afterwards.
    const float softNegative = distortion.getTable().lookup(-0.9f, 1.0f);
    distortion.setParameter(VAudioNodeDistortion::asymmetricId, 1.0f);
    // The threshold of -6 dB as a linear value, 10^(-6/20), about 0.501.
    const float t = std::pow(10.0f, -0.3f);
    EXPECT_NEAR(distortion.getTable().lookup(0.9f, 1.0f), t, 1e-6);
    EXPECT_NEAR(distortion.getTable().lookup(-0.9f, 1.0f), softNegative, 1e-6);
    EXPECT_LT(softNegative, -t);  // the soft knee rises past the threshold
}

TEST(Distortion, DriveBeyondFullScaleReadsTheEndOfTheCurve) {
    VAudioNodeDistortion distortion;
    distortion.setParameter(VAudioNodeDistortion::driveId, 12.0f);
    // 12 dB is a gain of about 3.98, so 0.9 reaches the curve as about 3.58, far outside the
    // table. The lookup has to stop at the last entry, which is 1 at the default threshold.
    const std::vector<float> out = processed(distortion, std::vector<float>(4410, 0.9f));
    EXPECT_NEAR(out.back(), 1.0f, 1e-3);
}

TEST(PitchShift, RaisesASineByTheRatio) {
    FAudioNodePitchN shifter;
    shifter.setParameter(FAudioNodePitchN::shiftId, 0.5f);
    shifter.setParameter(FAudioNodePitchN::windowId, 2048.0f);
    const std::vector<float> out = processed(shifter, sine(300.0, rate, 44100));
    // The first half second is dropped so that only settled output is measured. A shift of 0.5
    // means a ratio of 1.5, which takes 300 Hz to 450 Hz.
    const std::vector<float> tail(out.begin() + 22050, out.end());
    EXPECT_NEAR(dominantFrequency(tail, rate, 200.0, 800.0), 450.0, 3.0);
}

TEST(PitchShift, ZeroShiftIsBitExact) {
    FAudioNodePitchN shifter;
    const std::vector<float> in = sine(300.0, rate, 3000);
    // Exact equality requires the unshifted signal to pass without any resampling, which would
    // round the samples.
    EXPECT_EQ(processed(shifter, in), in);
}

TEST(PitchShift, WindowSnapsToTheNearestPowerOfTwo) {
    FAudioNodePitchN shifter;
    // Nearest is meant on a logarithmic scale. The border between 512 and 1024 is their geometric
    // mean, about 724, so 725 already gives 1024, though it is closer to 512 by plain difference.
    // Likewise 362.5 lies just above 362.04 and gives 512. Zero and negative values give the
    // smallest window, 256.
    for (const auto& [asked, length] : {std::pair{700.0f, 512}, std::pair{725.0f, 1024}, std::pair{5000.0f, 4096},
                                        std::pair{0.0f, 256}, std::pair{-3.0f, 256}, std::pair{362.5f, 512}}) {
        shifter.setParameter(FAudioNodePitchN::windowId, asked);
        // The cast is unchecked, so it relies on the window being stored as an integer variable.
        EXPECT_EQ(static_cast<const VariableInteger*>(shifter.getVariables().at("window"))->value, length) << asked;
    }
}

TEST(Vocoder, CarrierTimesTheModulatorsEnvelope) {
    FAudioNodeVocoder vocoder;
    // The node scales its input by the first number and adds the second, so a scale of 0 makes the
    // output independent of the input.
    vocoder.setChildA(new AffineNode(0.0f, 0.5f));  // modulator: a steady 0.5
    vocoder.setChildB(new AffineNode(0.0f, 0.8f));  // carrier: a steady 0.8
    const std::vector<float> out = processed(vocoder, std::vector<float>(4096, 0.0f));
    EXPECT_NEAR(out.back(), 0.4f, 1e-3);
    EXPECT_LT(out[50], out[400]);  // the envelope rises over some hundred samples
    // Setting id 0 to 0 disables the modulator. The carrier must then come through at its full 0.8
    // from the first sample, with no leftover envelope.
    vocoder.getChildA()->setParameter(0, 0.0f);
    EXPECT_EQ(processed(vocoder, std::vector<float>(8, 0.1f)), std::vector<float>(8, 0.8f));  // B alone
}

TEST(Vocoder, SilentModulatorLetsTheOutputDecay) {
    FAudioNodeVocoder vocoder;
    auto* modulator = new AffineNode(0.0f, 0.5f);
    vocoder.setChildA(modulator);
    vocoder.setChildB(new AffineNode(0.0f, 2.0f));  // above full scale: clamped
    const std::vector<float> loud = processed(vocoder, std::vector<float>(2048, 0.0f));
    // The settled envelope of 0.5 times the carrier of 2 gives 1.
    EXPECT_NEAR(loud.back(), 1.0f, 1e-4);
    FAudioNodeVocoder quiet;
    quiet.setChildA(new AffineNode(0.0f, 0.0f));
    quiet.setChildB(new AffineNode(0.0f, 1.0f));
    // The envelope of a new vocoder starts at zero and a silent modulator never raises it, so the
    // result is exactly zero whatever the carrier or input.
    EXPECT_EQ(processed(quiet, std::vector<float>(512, 0.3f)).back(), 0.0f);
}

TEST(RingModulation, QuantisedProductOfBothChildren) {
    VAudioNodeRingModulation ring;
    ring.setChildA(new AffineNode(1.0f, 0.0f));
    ring.setChildB(new AffineNode(1.0f, 0.0f));
    // The expected values fit the product times 32767 * 32767 / 4, cut to a whole number and
    // limited to the 16-bit range. For 0.01 that is 26841.9, so 26841. For 0.02 it is about
    // 107367, limited to 32767, which reads as 1. Two negative factors give a positive result.
    const std::vector<float> out = processed(ring, {0.02f, -0.02f, 0.01f, 0.001f, 0.0f});
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_NEAR(out[2], 26841.0f / 32767.0f, 1e-6);
    EXPECT_NEAR(out[3], 268.0f / 32767.0f, 1e-6);
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(VAudioNodeRingModulation::quantise(-40000.0f), -1.0f);
}

TEST(RingModulation, PassesWithAChildMissingOrDisabled) {
    VAudioNodeRingModulation ring;
    ring.setChildA(new AffineNode(0.5f, 0.0f));
    EXPECT_EQ(processed(ring, {0.3f, -0.1f}), (std::vector<float>{0.3f, -0.1f}));
    ring.setChildB(new AffineNode(0.5f, 0.0f));
    // A disabled child counts like a missing one: the input passes instead of being multiplied by
    // silence.
    ring.getChildB()->setParameter(0, 0.0f);
    EXPECT_EQ(processed(ring, {0.3f, -0.1f}), (std::vector<float>{0.3f, -0.1f}));
}

TEST(RingModulation, StereoWithMonoGivesEqualChannels) {
    VAudioNodeRingModulation ring;
    ring.setChildA(new AffineNode(1.0f, 0.0f));
    // The children return x and -x, so the product is never positive. Here it is large enough to
    // reach the lower limit of -1.
    ring.setChildB(new AffineNode(-1.0f, 0.0f));
    ring.setParameter(100, 1.0f);
    std::vector<float> left(64, 0.2f), right(64, -0.6f);
    ring.processStereo(left.data(), right.data(), 64);
    EXPECT_EQ(left, right);
    EXPECT_EQ(left[0], -1.0f);
}

TEST(Granulator, DryPathIsTheInputTimesTheGainForAnyBlockLength) {
    VAudioNodeGranulator granulator;
    granulator.setParameter(VAudioNodeGranulator::mixId, 0.0f);
    granulator.setParameter(VAudioNodeGranulator::inputGainId, 0.5f);
    const std::vector<float> in = sine(440.0, rate, 3000);
    // One granulator serves all four runs, so the dry path may depend neither on the block length
    // nor on what was processed before. Blocks of 7 leave a last block of 4 samples.
    for (const std::size_t block : {256u, 250u, 7u, 1000u}) {
        const std::vector<float> out = processed(granulator, in, block);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], 0.5f * in[i], 1e-6) << block << " at " << i;
    }
}

TEST(Granulator, NoGrainVoicesGiveSilenceAndOutputStaysBounded) {
    VAudioNodeGranulator silent;
    silent.setParameter(VAudioNodeGranulator::grainCountId, 0.0f);
    const std::vector<float> none = processed(silent, sine(440.0, rate, 8000), 250);
    EXPECT_EQ(*std::max_element(none.begin(), none.end()), 0.0f);

    VAudioNodeGranulator cloud;
    cloud.setParameter(VAudioNodeGranulator::grainCountId, 25.0f);
    // The grain count is limited to 20.
    EXPECT_EQ(cloud.getSettings().grainCount, 20);
    cloud.setParameter(VAudioNodeGranulator::pitchVariationId, 0.5f);
    // Setting a pitch variation also turns the glide on.
    EXPECT_TRUE(cloud.getSettings().glide);
    std::vector<float> left = sine(440.0, rate, 44100, 1.0f), right = sine(660.0, rate, 44100, 1.0f);
    for (std::size_t start = 0; start < left.size(); start += 300) {
        const std::size_t n = std::min<std::size_t>(300, left.size() - start);
        cloud.processStereo(left.data() + start, right.data() + start, n);
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_LE(std::abs(left[i]), 1.0f);
        ASSERT_LE(std::abs(right[i]), 1.0f);
    }
    // The bounds above would also hold for silence, so the second half second must carry a real
    // signal.
    EXPECT_GT(rms(left.data() + 22050, 22050), 0.01);
}

}  // namespace shaping_nodes_test
