/*
 * Checks the gain behaviour of a combined compressor and expander. Most tests build a node from a
 * compact list of settings, feed it a constant level and read the gain from the last sample, once
 * the node has settled. Others query the static curve directly, time the attack and release, or
 * look at stereo detection, the output limit and integer settings. Expected gains follow from
 * threshold and ratio by hand.
 */
#include "kestrane/nodes/dynamics/VAudioNodeCompressorExpander.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using kestrane::core::VariableInteger;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeCompressorExpander;
namespace names = kestrane::core::nodes::names;

namespace compressor_expander_test {

constexpr float rate = 48000.0f;

float toDb(float gain) { return 20.0f * std::log10(gain); }

// Filled by position, so the field order is part of every test: {0, -20, 4, 0, 10, 50} means
// compress, threshold -20 dB, ratio 4, no knee, 10 ms attack, 50 ms release. As all fields are
// float, swapping two would still compile but change the tests. Fields left out are 0; mode 1
// expands.
struct Settings {
    float mode, threshold, ratio, knee, attack = 0.0f, release = 0.0f, makeup = 0.0f, detector = 0.0f;
};

std::unique_ptr<VAudioNodeCompressorExpander> make(const Settings& s) {
    NodeConstructorContext context;
    context.sampleRate = rate;
    auto made = std::make_unique<VAudioNodeCompressorExpander>(context);
    VAudioNodeCompressorExpander& node = *made;
    setByName(node, names::expanderMode, s.mode);
    setByName(node, names::expanderThreshold, s.threshold);
    setByName(node, names::expanderRatio, s.ratio);
    setByName(node, names::expanderKnee, s.knee);
    setByName(node, names::expanderAttack, s.attack);
    setByName(node, names::expanderRelease, s.release);
    setByName(node, names::expanderMakeup, s.makeup);
    setByName(node, names::expanderDetector, s.detector);
    return made;
}

// Gain (dB) the node settles at on a constant input of that level.
float steadyGainDb(VAudioNodeCompressorExpander& node, float inputDb) {
    const float level = std::pow(10.0f, inputDb / 20.0f);
    // 100 ms of constant level. That is enough because the settings measured this way leave attack
    // and release at 0.
    std::vector<float> block(4800, level);
    block = runMono(node, block);
    return toDb(block.back() / level);
}

TEST(CompressorExpander, DefaultsPassTheSignalUnchanged) {
    VAudioNodeCompressorExpander node;
    const std::vector<float> input = sine(440.0f, 0.8f, 44100.0f, 4410);
    const std::vector<float> output = runMono(node, input);
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_NEAR(output[i], input[i], 1e-5f) << i;
    }
}

TEST(CompressorExpander, SteadyStateGainsFollowTheStaticCurve) {
    struct Case {
        const char* what;
        Settings settings;
        float inputDb;
        float expectedGainDb;
    };
    // At 4:1 an input 20 dB over the threshold leaves 5 dB over, a gain of -15 dB. The 2:1
    // expander turns 10 dB below into 20 dB below, a gain of -10 dB. Ratio 50 is expected to hold
    // the output flat at the threshold: a true 50:1 slope would give -9.8 dB at input -10, outside
    // the tolerance.
    const Case cases[] = {
        {"compressor 4:1 above threshold", {0, -20, 4, 0}, 0.0f, -15.0f},
        {"compressor 4:1 below threshold", {0, -20, 4, 0}, -30.0f, 0.0f},
        {"compressor makeup", {0, -20, 4, 0, 0, 0, 6}, -30.0f, 6.0f},
        {"limiter above the knee", {0, -20, 50, 10}, -10.0f, -10.0f},
        {"limiter knee start", {0, -20, 50, 10}, -25.0f, 0.0f},
        {"expander 2:1 below threshold", {1, -40, 2, 0}, -50.0f, -10.0f},
        {"expander above threshold", {1, -40, 2, 0}, -30.0f, 0.0f},
        {"expander ignores makeup", {1, -40, 2, 0, 0, 0, 12}, -30.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const auto owned = make(c.settings);
        auto& node = *owned;
        EXPECT_NEAR(steadyGainDb(node, c.inputDb), c.expectedGainDb, 0.05f) << c.what;
    }
}

TEST(CompressorExpander, LimiterCurveRisesThroughTheKneeAndNeverAboveTheInput) {
    const auto owned = make({0, -20, 50, 10});
    auto& node = *owned;
    float previous = -1000.0f;
    // Steps of 0.25 are exact in binary floating point, so the loop hits 0 dB exactly and the knee
    // edges too.
    for (float level = -40.0f; level <= 0.0f; level += 0.25f) {
        const float output = node.staticCurveDb(level);
        EXPECT_LE(output, level + 1e-4f) << level;
        EXPECT_GE(output, previous - 1e-4f) << level;
        // The 10 dB knee is centred on the threshold of -20, so it ends at -15 and the curve is
        // flat from there on.
        if (level >= -15.0f) {
            EXPECT_NEAR(output, -20.0f, 1e-4f) << level;
        }
        previous = output;
    }
    // The lower edge of the knee, -20 - 5: the input is still unchanged here.
    EXPECT_NEAR(node.staticCurveDb(-25.0f), -25.0f, 1e-4f);
}

TEST(CompressorExpander, AttackAndReleaseFollowTheirTimeConstants) {
    // Gain change of -15 dB on a full-scale step; after one time constant 1 - 1/e of it is reached,
    // and after one release time constant 1/e of it is left.
    const auto owned = make({0, -20, 4, 0, 10, 50});
    auto& node = *owned;
    // With an input of 1.0 each output sample is the gain itself, so toDb can read it without
    // dividing by the level.
    std::vector<float> loud(static_cast<std::size_t>(rate), 1.0f);
    loud = runMono(node, loud);
    const std::size_t attackFrames = static_cast<std::size_t>(0.010f * rate);
    // Frame 480 closes the first 10 ms, where -15 * (1 - 0.368) is about -9.5 dB.
    EXPECT_NEAR(toDb(loud[attackFrames - 1]), -15.0f * (1.0f - std::exp(-1.0f)), 0.1f);
    EXPECT_NEAR(toDb(loud.back()), -15.0f, 0.05f);

    const float quiet = 0.001f;  // far below the threshold: the target change is 0
    std::vector<float> after(static_cast<std::size_t>(rate), quiet);
    // Runs on the same node, since the release must start from the -15 dB the loud second left
    // behind. After 50 ms about -5.5 dB of it remains.
    after = runMono(node, after);
    const std::size_t releaseFrames = static_cast<std::size_t>(0.050f * rate);
    EXPECT_NEAR(toDb(after[releaseFrames - 1] / quiet), -15.0f * std::exp(-1.0f), 0.1f);
    EXPECT_NEAR(toDb(after.back() / quiet), 0.0f, 0.05f);
}

TEST(CompressorExpander, StereoSharesTheGainOfTheSummedChannels) {
    // Opposite channels sum to an exact 0, which the raw detector reads as -18.868347 dB: the expander
    // (threshold 0 dB, 2:1) then lowers both by that much.
    const auto owned = make({1, 0, 2, 0, 0, 0, 0, 2});
    auto& node = *owned;
    std::vector<float> left(256, 0.5f);
    std::vector<float> right(256, -0.5f);
    node.processStereo(left.data(), right.data(), left.size());
    // About 0.114, so the channels settle near 0.057 and -0.057: one gain for both, with their
    // signs kept.
    const float gain = std::pow(10.0f, -18.868347f / 20.0f);
    EXPECT_NEAR(left.back(), 0.5f * gain, 1e-4f);
    EXPECT_NEAR(right.back(), -0.5f * gain, 1e-4f);
}

TEST(CompressorExpander, OutputIsLimitedAndIntegerSettingsTruncate) {
    // Ratio 1 reduces nothing, which leaves 24 dB of makeup, a factor of about 15.8. The input of
    // 0.9 would come out near 14.3 without the limit.
    const auto owned = make({0, -80, 1, 0, 0, 0, 24});
    auto& node = *owned;
    std::vector<float> block(64, 0.9f);
    block = runMono(node, block);
    EXPECT_EQ(block.back(), 1.0f);

    // Values are cut toward zero and held within 0 to 2. The 1.9 case tells truncation from
    // rounding, which would give 2. Only the first entry names std::pair; the braced ones take
    // their type from it.
    for (const auto& [value, expected] : {std::pair{2.7f, 2}, {7.0f, 2}, {-3.0f, 0}, {1.9f, 1}}) {
        setByName(node, names::expanderDetector, value);
        EXPECT_EQ(static_cast<VariableInteger&>(*node.getVariables().at(std::string(names::expanderDetector))).value,
                  expected)
            << value;
    }
}

}  // namespace compressor_expander_test
