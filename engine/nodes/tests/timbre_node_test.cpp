// The timbre node: its start, its settings and how they reach the engine.
#include "kestrane/nodes/pitch/VAudioNodeTimbre.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeTimbre;

namespace timbre_node_test {

// Each processMono call in these tests passes exactly this many frames, the same number that the
// nodes are given as maxBlockSize.
constexpr std::size_t block = 256;
constexpr float rate = 48000.0f;

NodeConstructorContext context() {
    NodeConstructorContext made;
    made.sampleRate = rate;
    made.maxBlockSize = block;
    return made;
}

// A voice-like buzz: a 150 Hz pulse train through a one-pole low-pass.
class Buzz {
public:
    // The counter and the filter state live on between calls, so consecutive blocks join into one
    // unbroken signal. A pulse falls on samples 0, 320, 640 and so on, and 48000 / 320 gives the
    // 150 Hz, which therefore holds at 48 kHz only.
    void fill(float* samples, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i, ++n_) {
            const float pulse = n_ % 320 == 0 ? 1.0f : 0.0f;
            state_ = 0.9f * state_ + 0.1f * pulse;
            samples[i] = 3.0f * state_;
        }
    }

private:
    std::size_t n_ = 0;
    float state_ = 0.0f;
};

// An empty vector gives 0 / 0, which is NaN. A comparison with NaN is false, so a level check on
// nothing collected fails instead of passing.
double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// The buzz's own level; the node's mono output carries the engine's voice at -3 dB (its two channels
// averaged, the voice panned to the middle).
double buzzLevel() {
    // One second at 48 kHz holds 150 whole periods, so no partial period skews the level.
    Buzz buzz;
    std::vector<float> samples(48000);
    buzz.fill(samples.data(), samples.size());
    return rms(samples);
}

TEST(TimbreNode, TheFirstBlockIsSilentAndTheVoiceFollowsAfterTheEngineLatency) {
    VAudioNodeTimbre node(context());
    Buzz buzz;
    std::vector<float> samples(block);
    buzz.fill(samples.data(), block);
    node.processMono(samples.data(), block);
    EXPECT_EQ(rms(samples), 0.0);

    const float latency = node.engine().runtime()->state().latencySeconds();
    // The cast rounds down. With the 2519 samples that the next test expects at 48 kHz, 2519 / 256
    // = 9.84 gives 9, so blocks 1 to 8 must be exactly zero.
    const auto silentBlocks = static_cast<int>(latency * rate / block);
    std::vector<float> heard;
    for (int b = 1; b < silentBlocks + 100; ++b) {
        buzz.fill(samples.data(), block);
        node.processMono(samples.data(), block);
        if (b < silentBlocks) {
            // The blocks from silentBlocks to silentBlocks + 20 are neither required to be silent
            // nor measured, which leaves the voice room to start and settle.
            EXPECT_EQ(rms(samples), 0.0) << b;
        } else if (b > silentBlocks + 20) {
            heard.insert(heard.end(), samples.begin(), samples.end());
        }
    }
    // A level 3 dB down is about 0.71 of the buzz's own, so the factor 0.5 leaves some margin
    // while still failing on a faint or missing voice.
    EXPECT_GT(rms(heard), 0.5 * buzzLevel());
}

// With the defaults the node's voice is late by its reported latency rounded down to whole frames plus one
// block, as the voice format's pages give it for both rates: found as the lag at which the output, a voice
// resynthesised unshifted, best matches a gliding buzz.
TEST(TimbreNode, TheVoiceIsLateByTheDocumentedSamplesAtEachRate) {
    const struct {
        float rate;
        // 2030 contains seven whole 256s, 1792, and one more block makes 2048. 2519 contains nine,
        // 2304, and becomes 2560.
        int reported, late;
    } cases[] = {{44100.0f, 2030, 2048}, {48000.0f, 2519, 2560}};
    for (const auto& c : cases) {
        NodeConstructorContext at;
        at.sampleRate = c.rate;
        at.maxBlockSize = block;
        VAudioNodeTimbre node(at);
        const auto n = static_cast<std::size_t>(c.rate * 2.0f);
        std::vector<float> in(n), out(n);
        double state = 0.0, phase = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / c.rate;
            // The pitch swings between 110 and 190 Hz. A steady buzz would match itself again one
            // period later, and the searched lags span several periods, so only a glide singles
            // out one lag.
            phase += (150.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 1.3 * t)) / c.rate;
            const double pulse = phase >= 1.0 ? 1.0 : 0.0;
            // Subtracting 1 instead of resetting to 0 keeps the fraction past the wrap, so the
            // pulse spacing follows the pitch without accumulating error.
            phase -= pulse;
            state = 0.9 * state + 0.1 * pulse;
            in[i] = static_cast<float>(3.0 * state);
        }
        for (std::size_t from = 0; from + block <= n; from += block) {
            // The node overwrites what it is given, so it works on a copy and the input stays
            // intact for the comparison below.
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(from), block,
                        out.begin() + static_cast<std::ptrdiff_t>(from));
            node.processMono(out.data() + from, block);
        }
        EXPECT_EQ(std::lround(node.engine().runtime()->state().latencySeconds() * c.rate), c.reported) << c.rate;
        double best = -1.0;
        int bestLag = 0;
        for (int lag = 1500; lag < 3500; ++lag) {
            double xy = 0.0, xx = 0.0, yy = 0.0;
            // Only input from the second half is compared, after the node has settled. A longer
            // lag leaves fewer pairs, which the division by both energies evens out.
            for (std::size_t i = n / 2; i + static_cast<std::size_t>(lag) < n; ++i) {
                const double x = in[i], y = out[i + static_cast<std::size_t>(lag)];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
            // The tiny term prevents 0 / 0 when the output is silent. The quotient is independent
            // of level, so the 3 dB loss does not lower it.
            if (const double r = xy / std::sqrt(xx * yy + 1e-30); r > best) {
                best = r;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, c.late) << c.rate;
        EXPECT_GT(best, 0.9) << c.rate;
    }
}

TEST(TimbreNode, SettingsReachTheEngine) {
    VAudioNodeTimbre node(context());
    EXPECT_EQ(node.setParameter(VAudioNodeTimbre::gainId, 7.0f), VAudioNodeTimbre::gainId);
    // The two expectations differ on purpose: after a set of 7 the listed variable holds 5 while
    // the engine runs with 7, so the variable does not tell the engine's gain.
    EXPECT_EQ(static_cast<const kestrane::core::VariableFloat*>(node.getVariables().at("gain"))->value, 5.0f);
    EXPECT_EQ(node.engine().outputGain, 7.0f);

    node.setParameter(node.getParameterId("semitones"), 12.0f);
    // Twelve semitones are one octave, 2^(12/12) = 2.
    EXPECT_FLOAT_EQ(node.engine().pitchRatio, 2.0f);
    node.setParameter(node.getParameterId("follow"), 1.0f);
    EXPECT_TRUE(node.engine().pitchTracking);
    // The fraction is cut off towards zero. Rounding to nearest, or down, would give -1235.
    node.setParameter(node.getParameterId("targetCents"), -1234.7f);
    EXPECT_EQ(node.engine().targetCents, -1234.0f);
    node.setParameter(node.getParameterId("follow"), 0.0f);
    EXPECT_FALSE(node.engine().pitchTracking);
    // Ending the pitch following must leave the ratio that the semitones set earlier, without
    // setting them again.
    EXPECT_FLOAT_EQ(node.engine().pitchRatio, 2.0f);

    node.setParameter(node.getParameterId("macroPitch"), 1.0f);
    EXPECT_TRUE(node.engine().targetFromControls);
    node.setParameter(node.getParameterId("macroX"), 0.5f);
    // -2 lies outside the range and arrives as -1.
    node.setParameter(node.getParameterId("macroY"), -2.0f);
    EXPECT_EQ(node.engine().controlA, 0.5f);
    EXPECT_EQ(node.engine().controlB, -1.0f);
    EXPECT_EQ(node.getParameterId("nonsense"), -1);
}

TEST(TimbreNode, MacroTimbreKeepsThePointsAndGivesThemBackWhenItEnds) {
    VAudioNodeTimbre node(context());
    node.setParameter(node.getParameterId("point3"), 0.7f);
    const float bent = node.engine().curveY(3);
    EXPECT_LT(bent, node.engine().curveX(3));
    node.setParameter(node.getParameterId("macroTimbre"), 1.0f);
    EXPECT_EQ(node.engine().controlMode, 1);
    EXPECT_EQ(node.engine().curveY(3), bent);
    // This point is changed while the macro mode is on. Once the mode ends, the curve must show
    // the new 0, a straight curve, and not the earlier 0.7.
    node.setParameter(node.getParameterId("point3"), 0.0f);
    node.setParameter(node.getParameterId("macroTimbre"), 0.0f);
    EXPECT_EQ(node.engine().controlMode, 0);
    EXPECT_NEAR(node.engine().curveY(3), node.engine().curveX(3), 1e-6);
}

TEST(TimbreNode, AStructuralSettingRebuildsTheEngineOnlyWhenItChanges) {
    VAudioNodeTimbre node(context());
    node.setParameter(node.getParameterId("point2"), -0.5f);
    // Kept for its address only. It must not be dereferenced after the rebuild, which replaces the
    // runtime.
    const auto* first = node.engine().runtime();
    // Fine analysis is already on by default, so setting it to 1 changes nothing and must keep the
    // same runtime.
    node.setParameter(VAudioNodeTimbre::fineAnalysisId, 1.0f);
    EXPECT_EQ(node.engine().runtime(), first);
    node.setParameter(VAudioNodeTimbre::fineAnalysisId, 0.0f);
    ASSERT_NE(node.engine().runtime(), first);
    EXPECT_FALSE(node.engine().runtime()->setup().fineAnalysis);
    // The band values are given to the new engine.
    const auto& curve = node.engine().runtime()->state().controls(0).frequencyWarp;
    EXPECT_NEAR(curve.evaluate(node.engine().curveX(2)), node.engine().curveY(2), 1e-5);
    // A negative point raises the curve. This also shows that the curve is not straight, so the
    // check above could not be met by a new engine that lost its points.
    EXPECT_GT(node.engine().curveY(2), node.engine().curveX(2));
}

}  // namespace timbre_node_test
