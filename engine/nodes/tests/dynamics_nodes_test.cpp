/*
 * Checks gain-changing nodes against levels worked out from their curves and time constants.
 * make() builds a node and sets numbered parameters, run() feeds it a generated signal in blocks
 * of 256, and the tests then read single samples or the settled peak. The table covers where a
 * node ends up after a second of steady input, the timing tests the way there. The last tests deal
 * with a side chain and a stereo pair, where one signal steers the gain of another.
 */
#include "kestrane/nodes/dynamics/AutomaticGainControl.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeCompressor.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeMute.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeNoiseGateLevel.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeVolume.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeADSR.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeAGC.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeAGC2.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeCompressor.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeCompressorSideChain.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeDeEsser.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeNoiseGate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace dynamics_nodes_test {

using namespace kestrane::core::nodes;

// sine() is tied to this rate. The envelope tests make nodes at 44100 Hz but feed them constants,
// which look the same at any rate.
constexpr float rate = 48000.0f;
constexpr std::size_t block = 256;

using Settings = std::vector<std::pair<int, float>>;

template <class Node>
std::unique_ptr<FAudioNode> make(const Settings& settings, float sampleRate = rate) {
    // Settings are applied in the order listed, and each call must answer the id it was given.
    // EXPECT reports a wrong answer but still lets the node be returned.
    NodeConstructorContext context;
    context.sampleRate = sampleRate;
    auto node = std::make_unique<Node>(context);
    for (const auto& [id, value] : settings) {
        EXPECT_EQ(node->setParameter(id, value), id);
    }
    return node;
}

// Runs `signal(n)` through the node in blocks and answers the output.
std::vector<float> run(FAudioNode& node, std::size_t count, const std::function<float(std::size_t)>& signal) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = signal(n);
    }
    // The last block may be short: 48000 samples are 187 full blocks and one of 128, and a count
    // of 1 gives a single one-sample block.
    for (std::size_t start = 0; start < count; start += block) {
        node.processMono(samples.data() + start, std::min(block, count - start));
    }
    return samples;
}

std::function<float(std::size_t)> constant(float value) {
    return [value](std::size_t) { return value; };
}

std::function<float(std::size_t)> sine(float amplitude, float hz) {
    return
        [=](std::size_t n) { return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * n / rate)); };
}

// Largest magnitude of the last 1024 samples.
float settledAmplitude(const std::vector<float>& out) {
    float peak = 0.0f;
    // Needs at least 1024 samples, since the unsigned subtraction would wrap on fewer. A 7500 Hz
    // sine repeats every 32 samples and lands on its crest, so the peak found is its amplitude.
    for (std::size_t n = out.size() - 1024; n < out.size(); ++n) {
        peak = std::max(peak, std::fabs(out[n]));
    }
    return peak;
}

float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// create is a factory, so each test gets a node with fresh state. expected is a magnitude because
// settledAmplitude() drops the sign, which is why the inverting volume expects +0.25.
struct SteadyCase {
    const char* what;
    std::function<std::unique_ptr<FAudioNode>()> create;
    std::function<float(std::size_t)> input;
    float expected;
    float tolerance;
};

const SteadyCase steadyCases[] = {
    {"linear compressor defaults are silent", [] { return make<FAudioNodeCompressor>({}); }, constant(0.5f), 0.0f,
     0.0f},
    {"linear compressor 2:1 above 0.5",
     [] {
         // Works on linear amplitude: 0.5 + (0.9 - 0.5) / 2 = 0.7.
         return make<FAudioNodeCompressor>({{5, 1}, {3, 0.5f}, {2, 2}, {6, 0}, {7, 0}});
     },
     constant(0.9f), 0.7f, 1e-5f},
    {"linear compressor ratio 1 passes",
     [] {
         // Setting 5 is what lets sound through: the bare node in the first case stays at 0.
         return make<FAudioNodeCompressor>({{5, 1}});
     },
     constant(0.9f), 0.9f, 1e-6f},
    {"dB compressor -20 dB 4:1 on full scale",
     [] {
         // 0 dB is 20 dB over the threshold; 4:1 leaves 5 of them, so the result is -15 dB, about
         // 0.178.
         return make<VAudioNodeCompressor>({{3, -20}, {2, 4}, {4, 0}});
     },
     constant(1.0f), dbToGain(-15.0f), 0.002f},
    {"dB compressor inside a 10 dB knee",
     [] {
         // The input sits right on the -20 dB threshold, in the middle of the knee: (1 - 1/4) *
         // 5^2 / (2 * 10) = 0.9375 dB of reduction.
         return make<VAudioNodeCompressor>({{3, -20}, {2, 4}, {6, 50}, {4, 0}});
     },
     constant(0.1f), 0.1f * dbToGain(-0.9375f), 0.0005f},
    {"dB compressor makeup",
     [] {
         return make<VAudioNodeCompressor>({{7, 6}});
     },
     constant(0.25f), 0.25f * dbToGain(6.0f), 1e-4f},
    {"level gate at threshold 0 never gates",
     [] {
         return make<FAudioNodeNoiseGateLevel>({{2, 0}});
     },
     constant(0.05f), 0.05f, 0.0f},
    {"level gate closes below its range",
     [] {
         // The fade runs from 0.15 to 0.2, so 0.1 lies below it and the gain is 0.
         return make<FAudioNodeNoiseGateLevel>({{2, 0.2f}, {3, 0.05f}});
     },
     constant(0.1f), 0.0f, 0.0f},
    {"level gate fades within its range",
     [] {
         // A range as wide as the threshold starts the fade at 0: 0.1 is halfway to 0.2, so the
         // gain is 0.5.
         return make<FAudioNodeNoiseGateLevel>({{2, 0.2f}, {3, 0.2f}});
     },
     constant(0.1f), 0.05f, 1e-4f},
    {"dB gate with range 0 closes fully",
     [] {
         // The closed gain is taken as 1e-6, or -120 dB; the tolerance also admits a true zero.
         return make<VAudioNodeNoiseGate>({{3, 0}, {4, 0}, {5, 0}});
     },
     constant(0.01f), 0.01f * 1e-6f, 1e-8f},
    {"dB gate fades linearly over 100 %",
     [] {
         // -20 dB is an amplitude of 0.1, and 0.05 is half of that. The fade is linear in
         // amplitude, so the gain is 0.5.
         return make<VAudioNodeNoiseGate>({{2, -20}, {4, 0}, {5, 0}});
     },
     constant(0.05f), 0.025f, 1e-4f},
    {"dB gate passes above threshold", [] { return make<VAudioNodeNoiseGate>({}); }, constant(0.5f), 0.5f, 1e-6f},
    {"AGC lifts 0.1 to the -15 dB target",
     [] {
         // 0.1 is -20 dB, above the lowered threshold of -40 dB, so it gets +5 dB. Under the
         // default threshold the same input passes unchanged, as the next case shows.
         return make<VAudioNodeAGC>({{3, -40}});
     },
     constant(0.1f), dbToGain(-15.0f), 1e-3f},
    {"AGC leaves 0.1 under its default threshold", [] { return make<VAudioNodeAGC>({}); }, constant(0.1f), 0.1f, 1e-6f},
    {"AGC2 lifts 0.1 to the -15 dB target",
     [] {
         return make<VAudioNodeAGC2>({{3, -40}});
     },
     constant(0.1f), dbToGain(-15.0f), 1e-3f},
    {"AGC soft clip",
     [] {
         // A 0 dB target lifts 0.5 to 1.0, and the soft clip then bends that to tanh(1), about
         // 0.762.
         return make<VAudioNodeAGC>({{3, -40}, {2, 0}, {6, 1}, {4, 0}});
     },
     constant(0.5f), std::tanh(1.0f), 1e-4f},
    {"volume in decibels",
     [] {
         // Setting 2 switches setting 3 from a plain factor to decibels: -6 dB is a gain of about
         // 0.501.
         return make<FAudioNodeVolume>({{2, 1}, {3, -6}});
     },
     constant(0.5f), 0.5f * dbToGain(-6.0f), 1e-5f},
    {"volume inverts",
     [] {
         return make<FAudioNodeVolume>({{3, -0.5f}});
     },
     constant(0.5f), 0.25f, 1e-6f},
    {"mute", [] { return make<FAudioNodeMute>({}); }, constant(0.5f), 0.0f, 0.0f},
    {"de-esser lowers sibilance by its makeup", [] { return make<VAudioNodeDeEsser>({}); }, sine(0.5f, 7500),
     0.5f * dbToGain(-2), 2e-3f},
    {"de-esser passes a vowel", [] { return make<VAudioNodeDeEsser>({}); }, sine(0.5f, 300), 0.5f, 1e-4f},
    {"de-esser compresses sibilance",
     [] {
         return make<VAudioNodeDeEsser>({{8, 4}, {6, 0}, {9, 0}});
     },
     sine(1.0f, 7500), dbToGain(-15.0f), 0.01f},
};

class DynamicsSteadyState : public testing::TestWithParam<SteadyCase> {};

TEST_P(DynamicsSteadyState, SettlesAtTheGainOfItsCurve) {
    const SteadyCase& c = GetParam();
    const auto node = c.create();
    // Only the last 1024 of 48000 samples count, so attack and smoothing have had most of a second
    // to run out.
    EXPECT_NEAR(settledAmplitude(run(*node, 48000, c.input)), c.expected, c.tolerance) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DynamicsSteadyState, testing::ValuesIn(steadyCases));

// A step from quiet to loud (or back) and the output where the time constant says it should be.
TEST(DynamicsTiming, CompressorAttackFollowsItsTimeConstant) {
    // 10 ms is 480 samples. The quiet part at -40 dB is under the threshold, so the reduction
    // starts from 0 and has covered 1 - 1/e of its 15 dB, about 9.5 dB, one time constant after
    // the step. The input is then at 0 dB, so the output level is the reduction itself.
    const auto node = make<VAudioNodeCompressor>({{3, -20}, {2, 4}, {4, 10}, {5, 10}});
    const auto out = run(*node, 9600, [](std::size_t n) { return n < 4800 ? 0.01f : 1.0f; });
    const float reductionAfterTau = 15.0f * (1.0f - std::exp(-1.0f));
    EXPECT_NEAR(20.0f * std::log10(out[4800 + 480]), -reductionAfterTau, 0.2f);
    EXPECT_NEAR(20.0f * std::log10(out.back()), -15.0f, 0.05f);
}

// Left at 0 dB is compressed, while right at -26 dB lies under the threshold and stays as it is.
// Parameter 100 then switches to mono, which must leave both channels identical. With an attack of
// 0 one block is enough to settle.
TEST(DynamicsTiming, CompressorChannelsAreApartUnlessMono) {
    const auto node = make<VAudioNodeCompressor>({{3, -20}, {2, 4}, {4, 0}});
    std::vector<float> left(block, 1.0f);
    std::vector<float> right(block, 0.05f);
    node->processStereo(left.data(), right.data(), block);
    EXPECT_NEAR(left.back(), dbToGain(-15.0f), 0.002f);
    EXPECT_FLOAT_EQ(right.back(), 0.05f);
    node->setParameter(100, 1.0f);
    left.assign(block, 1.0f);
    right.assign(block, 0.05f);
    node->processStereo(left.data(), right.data(), block);
    EXPECT_EQ(left, right);
}

TEST(DynamicsTiming, GateHoldsThenClosesWithItsRelease) {
    const auto node = make<VAudioNodeNoiseGate>({{6, 100}, {5, 20}, {4, 0}});
    const auto out = run(*node, 48000, [](std::size_t n) { return n < 4800 ? 0.5f : 0.001f; });
    EXPECT_FLOAT_EQ(out[4800 + 4700], 0.001f);          // 98 ms into the hold
    EXPECT_LT(out[4800 + 4800 + 2400], 0.001f * 0.2f);  // 50 ms of release later
}

// Exact comparisons: the gate must begin at gain 0 and be fully open, not nearly, by sample 100,
// about 2 ms in.
TEST(DynamicsTiming, LevelGateStartsClosedAndOpensWithItsEnvelope) {
    const auto node = make<FAudioNodeNoiseGateLevel>({});
    const auto out = run(*node, 512, constant(0.5f));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[100], 0.5f);
}

TEST(DynamicsTiming, AgcDropsAtOnceRisesWithAttackAndHoldsAfterTheVoice) {
    // 0.5 is -6 dB, so the -15 dB target takes about -9 dB of gain; a block of one sample shows it
    // applied without a ramp.
    const auto node = make<VAudioNodeAGC>({{3, -40}, {8, 500}});
    const auto loud = run(*node, 1, constant(0.5f));
    EXPECT_NEAR(loud[0], 0.5f * dbToGain(-15.0f - 20.0f * std::log10(0.5f)), 1e-4f);  // the first voiced sample

    const auto node2 = make<VAudioNodeAGC>({{3, -40}, {8, 500}, {5, 50}});
    const auto out = run(*node2, 4 * 48000, [](std::size_t n) { return n < 48000 ? 0.1f : 0.001f; });
    // Dividing by the 0.001 input gives the gain. The voice at 0.1 earned +5 dB, which the 500 ms
    // hold still keeps here; 3 s after the voice it is back at 1.
    EXPECT_NEAR(out[48000 + 19200] / 0.001f, dbToGain(5.0f), 1e-3f);  // 400 ms: still held
    EXPECT_NEAR(out.back() / 0.001f, 1.0f, 1e-3f);                    // released to 0 dB
}

TEST(DynamicsTiming, VolumeMovesWithItsSmoothingTime) {
    const auto node = make<FAudioNodeVolume>({{4, 10}});
    // Set after make(), so the gain glides down from 1. Sample 479 is the 480th step, 10 ms in,
    // where 1/e is left.
    node->setParameter(FAudioNodeVolume::volumeId, 0.0f);
    const auto out = run(*node, 960, constant(1.0f));
    EXPECT_NEAR(out[479], std::exp(-1.0f), 2e-3f);
    const auto instant = make<FAudioNodeVolume>({{3, 0.25f}});
    EXPECT_FLOAT_EQ(run(*instant, 1, constant(1.0f))[0], 0.25f);
    // 60 dB would be a gain of 1000; the stored variable stops at 96.
    const auto loud = make<FAudioNodeVolume>({{2, 1}, {3, 60}});
    EXPECT_FLOAT_EQ(static_cast<kestrane::core::VariableFloat*>(loud->getVariables().at("volume"))->value, 96.0f);
}

TEST(DynamicsTiming, EnvelopeRampsHoldsAndRestartsItsCycle) {
    // 10 ms at 44100 Hz is a cycle of 441 samples, but the ramp divides by 442, so it peaks at
    // 440/442 and falls back to 0 without reaching 1.
    const auto ramp = make<VAudioNodeADSR>({{2, 10}}, 44100.0f);
    const auto out = run(*ramp, 1000, constant(1.0f));
    EXPECT_FLOAT_EQ(out[100], 100.0f / 442.0f);
    EXPECT_FLOAT_EQ(out[440], 440.0f / 442.0f);
    EXPECT_EQ(out[441], 0.0f);
    EXPECT_FLOAT_EQ(out[442], 1.0f / 442.0f);

    // 100 ms is 4410 samples at the sustain level, then a single zero sample before the cycle
    // starts over.
    const auto sustain = make<VAudioNodeADSR>({{6, 100}, {7, 0.5f}}, 44100.0f);
    const auto held = run(*sustain, 9000, constant(1.0f));
    EXPECT_EQ(std::count(held.begin(), held.begin() + 4410, 0.5f), 4410);
    EXPECT_EQ(held[4410], 0.0f);
    EXPECT_EQ(held[4411], 0.5f);

    const auto silent = make<VAudioNodeADSR>({});
    const auto none = run(*silent, 256, constant(1.0f));
    EXPECT_EQ(std::count(none.begin(), none.end(), 0.0f), 256);
}

// Child A of the side chain makes its own signal: a constant.
class ConstantSource : public FAudioNode {
public:
    // Ignores what it is given, so child A's part of the mix is 0.5 whatever the node's input.
    void processMono(float* samples, std::size_t frames) noexcept override {
        std::fill(samples, samples + frames, 0.5f);
    }
};

TEST(SideChain, DucksChildAByTheKeyAndMixesBoth) {
    NodeConstructorContext context;
    context.sampleRate = rate;
    VAudioNodeCompressorSideChain node(context);
    std::vector<float> samples(block, 0.5f);
    node.processMono(samples.data(), block);
    EXPECT_EQ(samples, std::vector<float>(block, 0.5f));  // no children: untouched

    // The first child added is A, the second B. The plain FAudioNode hands the input on, so B
    // carries the key.
    node.addChild(new ConstantSource(), -1);
    node.addChild(new FAudioNode(context), -1);
    node.processMono(samples.data(), block);
    EXPECT_FLOAT_EQ(samples.back(), 0.5f * 0.5f + 0.5f * 0.5f);  // ratio 1: half of A plus half of the key

    node.setParameter(2, 20.0f);
    node.setParameter(3, -40.0f);
    node.setParameter(4, 0.0f);
    samples.assign(block, 0.5f);
    node.processMono(samples.data(), block);
    // 0.5 lies about 34 dB over the -40 dB threshold. 20:1 removes 95 % of that, 32.3 dB, so A
    // adds only about 0.006 to the key's 0.25.
    const float reduction = (20.0f * std::log10(0.5f) + 40.0f) * (1.0f - 1.0f / 20.0f);
    EXPECT_NEAR(samples.back(), 0.25f * dbToGain(-reduction) + 0.25f, 1e-3f);

    node.getChildB()->setParameter(0, 0.0f);
    // An input other than 0.5, so that neither child A's constant nor the last mix could pass for
    // it.
    samples.assign(block, 0.3f);
    node.processMono(samples.data(), block);
    EXPECT_EQ(samples, std::vector<float>(block, 0.3f));  // a disabled child: untouched
}

TEST(DeEsser, SibilanceInOneChannelProcessesBoth) {
    const auto node = make<VAudioNodeDeEsser>({});
    std::vector<float> left(block);
    std::vector<float> right(block, 0.25f);
    for (std::size_t n = 0; n < block; ++n) {
        // Only the left channel carries the 7500 Hz tone. The constant on the right has no
        // sibilance of its own, so its 2 dB drop to about 0.199 has to come from what was detected
        // on the left.
        left[n] = sine(0.5f, 7500)(n);
    }
    node->processStereo(left.data(), right.data(), block);
    EXPECT_NEAR(right.back(), 0.25f * dbToGain(-2.0f), 1e-4f);
}

}  // namespace dynamics_nodes_test
