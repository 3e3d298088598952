// The bass enhancer on steady tones: which bands each mode lets through, the harmonics it makes of a low
// tone, and how its upward compressor lifts quiet harmonics.
#include "kestrane/nodes/filters/VAudioNodeBassEnhancer.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace bass_enhancer_test {

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeBassEnhancer;
using kestrane::dsp::testing::sine;
using kestrane::dsp::testing::spectrumAt;
using kestrane::dsp::testing::toDb;
using Node = VAudioNodeBassEnhancer;

constexpr double rate = 48000.0;
constexpr std::size_t settle = 24000;  // half a second, then half a second measured

std::unique_ptr<Node> makeNode(std::vector<std::pair<int, float>> settings) {
    NodeConstructorContext context;
    context.sampleRate = static_cast<float>(rate);
    auto node = std::make_unique<Node>(context);
    for (const auto& [id, value] : settings) {
        EXPECT_EQ(node->setParameter(id, value), id);
    }
    return node;
}

std::vector<float> runMono(Node& node, std::vector<float> samples) {
    node.processMono(samples.data(), samples.size());
    return samples;
}

// Amplitude of the component at hz in the measured second half.
double amplitudeAt(const std::vector<float>& samples, double hz) {
    const std::vector<float> measured(samples.begin() + settle, samples.end());
    return 2.0 * std::abs(spectrumAt(measured, hz, rate)) / static_cast<double>(measured.size());
}

struct ModeCase {
    const char* what;
    std::optional<float> mode;
    double gainAt60Db;  // of the 60 Hz tone
    double gainAt2kDb;  // of the 2 kHz tone
};

// The crossover is a 4th-order Butterworth pair at 120 Hz: 60 Hz is an octave below it.
TEST(BassEnhancer, EachModeMixesItsBands) {
    const double highPassAt60 = toDb(std::pow(0.5, 4) / std::sqrt(1.0 + std::pow(0.5, 8)));
    const double lowPassAt60 = toDb(1.0 / std::sqrt(1.0 + std::pow(0.5, 8)));
    const ModeCase cases[] = {
        {"mode never set: the high band alone", std::nullopt, highPassAt60, 0.0},
        {"mode 0: the low band times its gain", 0.0f, lowPassAt60 - 6.0, -200.0},
    };
    for (const ModeCase& c : cases) {
        for (const double hz : {60.0, 2000.0}) {
            const auto node = makeNode({{Node::lowGainId, -6.0f}});
            if (c.mode)
                node->setParameter(Node::modeId, *c.mode);
            const auto out = runMono(*node, sine(hz, rate, 48000, 0.3f));
            const double gainDb = toDb(amplitudeAt(out, hz) / 0.3);
            const double expected = hz < 100 ? c.gainAt60Db : c.gainAt2kDb;
            if (expected < -100) {
                EXPECT_LT(gainDb, -60.0) << c.what << ", " << hz << " Hz";
            } else {
                EXPECT_NEAR(gainDb, expected, 0.3) << c.what << ", " << hz << " Hz";
            }
        }
    }
}

// Of a 60 Hz tone the generator makes a ramp restarting every period: harmonics at 120, 180 and 240 Hz that
// the 120-300 Hz band keeps, above what is left of the tone itself.
TEST(BassEnhancer, MakesHarmonicsOfALowTone) {
    const auto harmonicsOnly = makeNode({{Node::modeId, 2}, {Node::harmonicsGainId, -60}});
    const auto out = runMono(*harmonicsOnly, sine(60, rate, 48000, 0.3f));
    const double fundamental = amplitudeAt(out, 60);
    for (const double hz : {120.0, 180.0, 240.0}) {
        EXPECT_GT(amplitudeAt(out, hz), 3.0 * fundamental) << hz << " Hz";
    }
    EXPECT_GT(amplitudeAt(out, 180), 0.01);
    // A high tone has no low band, so no harmonics.
    const auto quietForHigh = makeNode({{Node::modeId, 2}, {Node::harmonicsGainId, -60}});
    EXPECT_LT(
        kestrane::dsp::testing::rms(runMono(*quietForHigh, sine(2000, rate, 48000, 0.3f)).data() + settle, settle),
        1e-4);

    // Mode 1 adds them to the tone, which passes through the low band.
    const auto all = makeNode({{Node::modeId, 1}, {Node::harmonicsGainId, -60}});
    const auto mixed = runMono(*all, sine(60, rate, 48000, 0.3f));
    EXPECT_NEAR(amplitudeAt(mixed, 60), 0.3, 0.02);
    EXPECT_NEAR(amplitudeAt(mixed, 180), amplitudeAt(out, 180), 0.005);
}

// With ratio 1 the harmonics scale with the tone; with ratio 4 a tone 40 dB quieter loses far less.
TEST(BassEnhancer, UpwardCompressionLiftsQuietHarmonics) {
    const auto harmonicsRms = [](float ratio, float amplitude) {
        const auto node = makeNode({{Node::modeId, 2}, {Node::harmonicsGainId, -60}, {Node::ratioId, ratio}});
        const auto out = runMono(*node, sine(60, rate, 48000, amplitude));
        return kestrane::dsp::testing::rms(out.data() + settle, settle);
    };
    EXPECT_NEAR(toDb(harmonicsRms(1, 0.003f) / harmonicsRms(1, 0.3f)), -40.0, 0.01);
    EXPECT_GT(toDb(harmonicsRms(4, 0.003f) / harmonicsRms(4, 0.3f)), -30.0);
}

// Exactly -100 dB mutes the harmonics; below it is stored as -100 dB but still sounds at 1e-5.
TEST(BassEnhancer, OnlyTheBottomOfTheHarmonicsRangeMutes) {
    const auto muted = makeNode({{Node::modeId, 2}, {Node::harmonicsGainId, -100}});
    const auto silent = runMono(*muted, sine(60, rate, 9600, 0.3f));
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
    EXPECT_EQ(*std::min_element(silent.begin(), silent.end()), 0.0f);

    const auto quiet = makeNode({{Node::modeId, 2}, {Node::harmonicsGainId, -110}});
    const auto reference = makeNode({{Node::modeId, 2}, {Node::harmonicsGainId, -60}});
    const auto low = runMono(*quiet, sine(60, rate, 48000, 0.3f));
    const auto high = runMono(*reference, sine(60, rate, 48000, 0.3f));
    EXPECT_NEAR(toDb(amplitudeAt(low, 180) / amplitudeAt(high, 180)), -40.0, 0.01);
}

// A new crossover frequency starts the filters from silence: the low band rings no further.
TEST(BassEnhancer, AFrequencyChangeClearsTheFilters) {
    const auto node = makeNode({{Node::modeId, 0}});
    runMono(*node, sine(80, rate, 4801, 0.5f));
    std::vector<float> ringing(256, 0.0f);
    const auto kept = makeNode({{Node::modeId, 0}});
    runMono(*kept, sine(80, rate, 4801, 0.5f));
    kept->processMono(ringing.data(), ringing.size());
    EXPECT_GT(std::fabs(ringing[10]), 1e-3f);

    node->setParameter(Node::crossoverId, 200);
    std::vector<float> after(256, 0.0f);
    node->processMono(after.data(), after.size());
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f);
    EXPECT_EQ(*std::min_element(after.begin(), after.end()), 0.0f);
}

// Equal channels give equal outputs, and the harmonics come from the sum of both low bands: twice the mono
// path's, exactly, for a linear ratio.
TEST(BassEnhancer, StereoMakesHarmonicsOfBothChannelsTogether) {
    const auto stereo = makeNode({{Node::modeId, 2}, {Node::harmonicsGainId, -60}});
    const auto mono = makeNode({{Node::modeId, 2}, {Node::harmonicsGainId, -60}});
    std::vector<float> left = sine(70, rate, 9600, 0.2f);
    std::vector<float> right = left;
    std::vector<float> doubled = left;
    for (float& s : doubled)
        s *= 2.0f;
    for (std::size_t start = 0; start < left.size(); start += 480) {
        stereo->processStereo(left.data() + start, right.data() + start, 480);
        mono->processMono(doubled.data() + start, 480);
    }
    EXPECT_EQ(left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(left[i], doubled[i], 1e-6f) << i;
    }
}

}  // namespace bass_enhancer_test
