/*
 * Checks three biquad filter nodes. A table of settings and expected gains drives one
 * parameterised test, which builds a new node per row, applies the settings in order and measures
 * the gain at one frequency. The separate tests after it cover what a single gain figure can't
 * show: output before a valid design exists, selector handling, mono and stereo routing, and the
 * limit at full scale. Processing is in place, so a buffer holds output after a call and has to be
 * refilled before it serves as input again.
 */
#include "kestrane/nodes/filters/FAudioNodeBiquad.hpp"
#include "kestrane/nodes/filters/FAudioNodeBiquadNew.hpp"
#include "kestrane/nodes/filters/VAudioNodeBiquad.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace biquad_nodes_test {

using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeBiquad;
using kestrane::core::nodes::FAudioNodeBiquadNew;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeBiquad;
using kestrane::dsp::testing::measuredMagnitude;
using kestrane::dsp::testing::toDb;

constexpr float rate = 48000.0f;

// Returns the base type so that nodes of different classes fit the one std::function signature in
// the table. The table stores make<Node> as a factory; no node exists until a test calls create.
template <class Node>
std::unique_ptr<FAudioNode> make() {
    NodeConstructorContext context;
    context.sampleRate = rate;
    return std::make_unique<Node>(context);
}

// The ids in settings are raw numbers whose meaning depends on the node. In the V and F rows 5
// picks the response and 3 is the gain, while 4 is a Q for V but a bandwidth in Hz for F. In the
// New rows 3 is the Q, 4 the gain, and each id from 5 to 11 selects one response.
struct ResponseCase {
    const char* what;
    std::function<std::unique_ptr<FAudioNode>()> create;
    std::vector<std::pair<int, float>> settings;
    double frequency;
    // Gain relative to the input. The high-pass at 2000 Hz measured at 100 Hz, for example, falls
    // with the square of the frequency ratio: (100 / 2000)^2 = 0.0025, about -52 dB.
    double expectedDb;
    // Allowed distance to either side. For the notch rows, -120 with a tolerance of 60 accepts
    // anything from -180 to -60 dB.
    double toleranceDb;
};

// Points of each response that follow from its definition: the corner of a Q = 1/sqrt(2) low- or
// high-pass lies 3.01 dB down, a bell reaches its gain at its centre, a shelf its gain far out on its
// side, a band-pass 0 dB at its centre, a notch (at least 60 dB down) nothing, an all-pass 0 dB everywhere.
const ResponseCase responseCases[] = {
    {"V low-pass corner", make<VAudioNodeBiquad>, {{2, 1000}, {4, 0.70710677f}, {5, 1}}, 1000, -3.0103, 0.05},
    {"V low-pass passband", make<VAudioNodeBiquad>, {{2, 1000}, {5, 1}}, 50, 0.0, 0.05},
    {"V high-pass corner", make<VAudioNodeBiquad>, {{2, 2000}, {5, 2}}, 2000, -3.0103, 0.05},
    {"V high-pass stopband", make<VAudioNodeBiquad>, {{2, 2000}, {5, 2}}, 100, -52.0, 1.0},
    {"V band-pass centre", make<VAudioNodeBiquad>, {{2, 3000}, {4, 4}, {5, 3}}, 3000, 0.0, 0.05},
    {"V notch centre", make<VAudioNodeBiquad>, {{2, 3000}, {4, 4}, {5, 4}}, 3000, -120.0, 60.0},
    {"V bell boost", make<VAudioNodeBiquad>, {{2, 1500}, {3, 9}, {4, 2}, {5, 5}}, 1500, 9.0, 0.05},
    {"V bell cut", make<VAudioNodeBiquad>, {{2, 1500}, {3, -12}, {4, 2}, {5, 5}}, 1500, -12.0, 0.05},
    {"V low shelf", make<VAudioNodeBiquad>, {{2, 2000}, {3, -10}, {5, 6}}, 30, -10.0, 0.1},
    {"V high shelf", make<VAudioNodeBiquad>, {{2, 800}, {3, 6}, {5, 7}}, 20000, 6.0, 0.1},
    {"V all-pass low", make<VAudioNodeBiquad>, {{2, 1000}, {4, 3}, {5, 8}}, 300, 0.0, 0.05},
    {"V all-pass high", make<VAudioNodeBiquad>, {{2, 1000}, {4, 3}, {5, 8}}, 9000, 0.0, 0.05},
    {"F bell centre", make<FAudioNodeBiquad>, {{2, 1000}, {3, 8}, {4, 500}, {5, 5}}, 1000, 8.0, 0.05},
    {"F band-pass centre", make<FAudioNodeBiquad>, {{2, 1000}, {4, 300}, {5, 3}}, 1000, 0.0, 0.05},
    {"F notch centre", make<FAudioNodeBiquad>, {{2, 1000}, {4, 300}, {5, 4}}, 1000, -120.0, 60.0},
    {"F low-pass passband", make<FAudioNodeBiquad>, {{2, 4000}, {4, 1000}, {5, 1}}, 40, 0.0, 0.05},
    {"F low shelf", make<FAudioNodeBiquad>, {{2, 2000}, {3, -20}, {5, 6}}, 20, -20.0, 0.2},
    {"F high shelf", make<FAudioNodeBiquad>, {{2, 500}, {3, 6}, {5, 7}}, 20000, 6.0, 0.1},
    {"New low-pass corner", make<FAudioNodeBiquadNew>, {{2, 1000}, {5, 1}}, 1000, -3.0103, 0.05},
    {"New high-pass corner", make<FAudioNodeBiquadNew>, {{2, 1000}, {6, 1}}, 1000, -3.0103, 0.05},
    {"New band-pass centre", make<FAudioNodeBiquadNew>, {{2, 2500}, {3, 3}, {7, 1}}, 2500, 0.0, 0.05},
    {"New notch centre", make<FAudioNodeBiquadNew>, {{2, 2500}, {3, 3}, {8, 1}}, 2500, -120.0, 60.0},
    {"New bell boost", make<FAudioNodeBiquadNew>, {{2, 1200}, {3, 2}, {4, 12}, {9, 1}}, 1200, 12.0, 0.05},
    {"New bell cut", make<FAudioNodeBiquadNew>, {{2, 1200}, {3, 2}, {4, -12}, {9, 1}}, 1200, -12.0, 0.05},
    {"New low shelf boost", make<FAudioNodeBiquadNew>, {{2, 1000}, {4, 9}, {10, 1}}, 20, 9.0, 0.1},
    {"New low shelf cut", make<FAudioNodeBiquadNew>, {{2, 1000}, {4, -9}, {10, 1}}, 20, -9.0, 0.1},
    {"New high shelf boost", make<FAudioNodeBiquadNew>, {{2, 1000}, {4, 6}, {11, 1}}, 22000, 6.0, 0.1},
    {"New high shelf cut", make<FAudioNodeBiquadNew>, {{2, 1000}, {4, -15}, {11, 1}}, 22000, -15.0, 0.1},
};

class BiquadNodeResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(BiquadNodeResponse, MatchesTheAnalyticResponse) {
    const ResponseCase& c = GetParam();
    const auto node = c.create();
    for (const auto& [id, value] : c.settings) {
        // An accepted id comes back unchanged. The assertion ends the row at once, because a gain
        // measured with a setting missing would say nothing about the response.
        ASSERT_EQ(node->setParameter(id, value), id) << c.what;
    }
    const double gain =
        measuredMagnitude([&](std::vector<float>& v) { node->processMono(v.data(), v.size()); }, c.frequency, rate);
    EXPECT_NEAR(toDb(gain), c.expectedDb, c.toleranceDb) << c.what;
}

// Each row becomes its own test, named by its index, so the text in what is the readable clue in a
// failure message.
INSTANTIATE_TEST_SUITE_P(Cases, BiquadNodeResponse, testing::ValuesIn(responseCases));

TEST(BiquadNodes, BandwidthFilterIsSilentUntilFirstSetAndKeepsItsDesignWhenTheBandIsTooWide) {
    FAudioNodeBiquad node(NodeConstructorContext{rate});
    std::vector<float> block(64, 0.5f);
    // No parameter has been set yet, so the constant 0.5 must come out as exact zeros rather than
    // pass through.
    node.processMono(block.data(), block.size());
    EXPECT_EQ(block, std::vector<float>(64, 0.0f));

    FAudioNodeBiquad bell(NodeConstructorContext{rate});
    bell.setParameter(FAudioNodeBiquad::typeId, 5);
    bell.setParameter(FAudioNodeBiquad::gainId, 10);
    bell.setParameter(FAudioNodeBiquad::bandwidthId, 400);
    bell.setParameter(FAudioNodeBiquad::frequencyId, 1000);
    // Captures bell by reference: each call measures the design in force at that moment, so the
    // second call reflects whatever the frequency change did.
    const auto bellAt = [&](double hz) {
        return toDb(measuredMagnitude([&](std::vector<float>& v) { bell.processMono(v.data(), v.size()); }, hz, rate));
    };
    EXPECT_NEAR(bellAt(1000), 10.0, 0.05);
    bell.setParameter(FAudioNodeBiquad::frequencyId, 150);  // 150 <= 400 / 2: the 1 kHz bell stays
    EXPECT_NEAR(bellAt(1000), 10.0, 0.05);
}

TEST(BiquadNodes, BellAskedBeyondItsRangeFallsSilentUntilAValidFrequency) {
    FAudioNodeBiquad node(NodeConstructorContext{rate});
    node.setParameter(FAudioNodeBiquad::typeId, 5);
    // Above half the sample rate (24 kHz), so no bell can be designed there.
    node.setParameter(FAudioNodeBiquad::frequencyId, 30000);
    std::vector<float> block(64, 0.5f);
    node.processMono(block.data(), block.size());
    EXPECT_EQ(block, std::vector<float>(64, 0.0f));
    node.setParameter(FAudioNodeBiquad::frequencyId, 1000);
    // The silent pass overwrote the block with zeros. Without new input the recovered filter would
    // have nothing to pass and the check would fail.
    block.assign(64, 0.5f);
    node.processMono(block.data(), block.size());
    EXPECT_NE(block.back(), 0.0f);
}

TEST(BiquadNodes, AnySelectorSwitchesTheResponseEvenWhenSetFalse) {
    FAudioNodeBiquadNew node(NodeConstructorContext{rate});
    // Id 10 is the low-shelf selector of the New rows. Writing 0 to it still makes it the active
    // response, number 5.
    EXPECT_EQ(node.setParameter(10, 0.0f), 10);
    EXPECT_EQ(node.getResponse(), 5);
    for (const char* selector : {"lowpass", "highpass", "bandpass", "notch", "peak", "lowshelf", "highshelf"}) {
        // The flags all read false, so they don't tell which response is active; getResponse does.
        // The cast is unchecked and relies on these variables being VariableBoolean.
        EXPECT_FALSE(static_cast<kestrane::core::VariableBoolean*>(node.getVariables().at(selector))->value)
            << selector;
    }
    // One past the last selector: an unknown id is answered with -1.
    EXPECT_EQ(node.setParameter(12, 1.0f), -1);
}

TEST(BiquadNodes, QFilterStartsMonoAndFiltersChannelsApartOnceMonoIsCleared) {
    VAudioNodeBiquad node(NodeConstructorContext{rate});
    EXPECT_TRUE(node.isMono());
    node.setParameter(VAudioNodeBiquad::typeId, 2);
    node.setParameter(VAudioNodeBiquad::frequencyId, 1000);
    auto left = kestrane::dsp::testing::sine(100, rate, 4800);
    auto right = kestrane::dsp::testing::sine(8000, rate, 4800);
    // The inputs differ (100 Hz and 8 kHz), so equal outputs can only come from one shared mono
    // result.
    node.processStereo(left.data(), right.data(), left.size());
    EXPECT_EQ(left, right);

    node.setParameter(100, 0.0f);
    // Both buffers hold the mono result by now, so the two tones are made afresh.
    left = kestrane::dsp::testing::sine(100, rate, 4800);
    right = kestrane::dsp::testing::sine(8000, rate, 4800);
    node.processStereo(left.data(), right.data(), left.size());
    // Only the second half is measured, which leaves 50 ms for the filter's start-up transient to
    // die away.
    EXPECT_LT(kestrane::dsp::testing::rms(left.data() + 2400, 2400), 0.01);   // 100 Hz under a 1 kHz high-pass
    EXPECT_GT(kestrane::dsp::testing::rms(right.data() + 2400, 2400), 0.34);  // 8 kHz passes
}

TEST(BiquadNodes, OutputIsLimitedToFullScale) {
    VAudioNodeBiquad node(NodeConstructorContext{rate});
    node.setParameter(VAudioNodeBiquad::typeId, 5);
    node.setParameter(VAudioNodeBiquad::gainId, 10);
    node.setParameter(VAudioNodeBiquad::frequencyId, 100);
    // A 10 dB boost is a factor of about 3.16, so the 0.9 peaks would reach about 2.85 without the
    // limit. The tone lasts 20 periods, enough for both signs to hit it.
    auto block = kestrane::dsp::testing::sine(100, rate, 9600, 0.9f);
    node.processMono(block.data(), block.size());
    EXPECT_FLOAT_EQ(*std::max_element(block.begin(), block.end()), 1.0f);
    EXPECT_FLOAT_EQ(*std::min_element(block.begin(), block.end()), -1.0f);
}

}  // namespace biquad_nodes_test
