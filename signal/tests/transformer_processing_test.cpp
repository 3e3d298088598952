// The whole voice transformer on real signals, set up as the timbre effect sets it up: the output pitch
// measured by the SAC pitch engine, harmony voices in the spectrum, silence, non-finite-free output, voice
// levels and pan.
#include "kestrane/signal/PackedRealFft.hpp"
#include "kestrane/signal/TimbreEffectSettings.hpp"
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include "PulseTrain.hpp"
#include "RandomSignal.hpp"
#include "SacPitch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace kestrane::signal;

namespace transformer_processing_test {

// Every test feeds whole blocks of this length and drops a partial one at the end: two seconds at
// 44100 Hz are 88200 samples, of which 344 blocks, or 88064 samples, are processed.
constexpr int block = 256;

// The timbre effect's transformer: 256-sample analysis hop, lowest pitch 60 Hz, mode 2, one sounding voice.
struct Transformer {
    // Builds three voices but leaves only voice 0 audible, with `ratio` as its pitch factor. The
    // settings go into `parameters` first, because the state is constructed from them.
    explicit Transformer(float rate, float ratio) : rate(rate) {
        applyTimbreEffectSettings(parameters, rate, true, false, 2);
        state = std::make_unique<TransformerState>(rate, parameters, shared, 3, 2);
        // Voices 1 and 2 are turned down to -200 dB, not removed, so a test can bring them back
        // through their controls, as the harmony test does.
        for (int v = 1; v < 3; ++v)
            state->controls(v).levelDb = -200.0f;
        state->controls(0).pitchRatio = ratio;
    }

    // Input at full scale ±1; output the same scale, mono (the two channels averaged), or one channel.
    std::vector<float> run(const std::vector<float>& input, int channel = -1) {
        // The result is as long as the whole blocks of the input and still contains the
        // transformer's latency at its start, so callers skip the beginning themselves.
        std::vector<float> out;
        for (std::size_t offset = 0; offset + block <= input.size(); offset += block) {
            runBlock(input.data() + offset);
            for (int i = 0; i < block; ++i) {
                // A negative channel averages the two sides, 0 picks the left and any other value
                // the right.
                const float value = channel < 0 ? (left[i] + right[i]) * 0.5f : (channel == 0 ? left[i] : right[i]);
                out.push_back(value / 32767.0f);
            }
        }
        return out;
    }

    // Leaves the block's result in `left` and `right` on the scale of ±32767, where the next call
    // overwrites it. `run` scales it back to ±1; tests that call this directly read the larger
    // scale. `input` must hold a full block.
    void runBlock(const float* input) {
        for (int i = 0; i < block; ++i)
            scaled[i] = input[i] * 32767.0f;
        state->process(scaled.data(), left.data(), right.data(), block, true);
    }

    std::vector<float> scaled = std::vector<float>(block), left = std::vector<float>(block),
                       right = std::vector<float>(block);

    float rate;
    LuTransRT::CTransformer parameters;
    RegionListSet shared;
    // Declared last, so it is built after `parameters` and `shared` and destroyed before them.
    std::unique_ptr<TransformerState> state;
};

// A ratio is a power of two in semitones: 7 semitones give 2^(7/12), about 1.498, so 150 Hz should
// come out near 224.7 Hz, 700 cents higher. The measured median may be 30 cents off.
TEST(TransformerProcessing, RatioOneKeepsThePitchAndOtherRatiosMoveItByTheirInterval) {
    constexpr int rate = 44100;
    const auto input = pulseTrain(
        2 * rate, rate, [](int) { return 150.0; }, 0.3);
    for (const double semitones : {-12.0, 0.0, 7.0, 12.0}) {
        Transformer transformer(rate, static_cast<float>(std::pow(2.0, semitones / 12.0)));
        const auto output = transformer.run(input);
        // The first second is dropped, which removes the latency and the start of the sound from
        // the pitch measurement.
        const std::vector<float> settled(output.begin() + rate, output.end());
        const double measured = medianCents(settled, rate);
        RecordProperty("cents_moved_at_" + std::to_string(static_cast<int>(semitones)) + "_semitones",
                       std::to_string(measured - centsOf(150.0)));
        EXPECT_NEAR(measured, centsOf(150.0) + 100.0 * semitones, 30.0) << semitones;
    }
}

// Power of the strongest bin of `power` (bins of `hzPerBin`) between two frequencies.
double strongest(const std::vector<float>& power, double hzPerBin, double fromHz, double toHz) {
    double best = 0.0;
    // Both limits are cut down to whole bins and the upper one is included. With bins of about
    // 1.346 Hz, 160 to 185 Hz covers bins 118 to 137. `power` must reach the upper bin, as nothing
    // checks the index.
    for (auto k = static_cast<std::size_t>(fromHz / hzPerBin); k <= static_cast<std::size_t>(toHz / hzPerBin); ++k) {
        best = std::max(best, static_cast<double>(power[k]));
    }
    return best;
}

// All three voices share one scale and one mode, so the intervals come from what else their
// controls hold. The expected semitones are 0, +4 (G to B) and -5 (G down to D), which puts the
// fundamentals near 200, 252 and 149.8 Hz.
TEST(TransformerProcessing, HarmonyVoicesSoundAThirdAboveAndAFourthBelow) {
    constexpr int rate = 44100;
    constexpr double hz = 200.0;
    Transformer transformer(rate, 1.0f);
    // A minor (A B C D E F G from 440 Hz): 200 Hz lies near G, a third above near B, a fifth above near D.
    for (int v = 0; v < 3; ++v) {
        VoiceControls& controls = transformer.state->controls(v);
        // The constructor has turned voices 1 and 2 down to -200 dB, so without this line only
        // voice 0 would sound.
        controls.levelDb = 0.0f;
        controls.harmonyMode = 1;
        // The degrees are semitones above A: 0, 2, 3, 5, 7, 8, 10 are A, B, C, D, E, F, G.
        controls.scaleDegrees = {0, 2, 3, 5, 7, 8, 10};
    }
    const auto output = transformer.run(pulseTrain(
        2 * rate, rate, [](int) { return hz; }, 0.3));
    constexpr int n = 32768;
    // Takes the last 32768 of 88064 samples, so the spectrum starts about 1.25 seconds in, when
    // the voices have settled.
    std::vector<float> spectrum(output.end() - n, output.end());
    // A Hann window keeps the leakage of the strong harmonics low. Without it they would spill
    // into the bands that serve as background below.
    for (int i = 0; i < n; ++i)
        spectrum[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    SplitRadixPackedFft().forward(spectrum.data(), n);
    // A real transform of n samples has n/2 + 1 separate bins, from 0 Hz to half the sample rate.
    std::vector<float> power(n / 2 + 1);
    packedPower(spectrum.data(), n / 2, power.data());
    const double hzPerBin = static_cast<double>(rate) / n;

    // Nothing of the three voices' harmonics falls between 160 and 185 Hz or between 210 and 240 Hz.
    const double quiet = std::max(strongest(power, hzPerBin, 160.0, 185.0), strongest(power, hzPerBin, 210.0, 240.0));
    for (const double semitones : {0.0, 4.0, -5.0}) {
        const double expected = hz * std::exp2(semitones / 12.0);
        // The search allows one percent on either side of the expected pitch, about 17 cents,
        // which stays clear of the two background bands.
        const double peak = strongest(power, hzPerBin, expected * 0.99, expected * 1.01);
        // These are powers, so the factor is 10, and the 20 dB asked for mean a peak a hundred
        // times the background.
        const double aboveQuiet = 10.0 * std::log10(peak / quiet);
        RecordProperty("db_above_background_at_" + std::to_string(static_cast<int>(semitones)) + "_semitones",
                       std::to_string(aboveQuiet));
        EXPECT_GT(aboveQuiet, 20.0) << semitones;
    }
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    // The sum runs in double over the half-open range [from, to). The range must not be empty, or
    // the result is zero divided by zero.
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(TransformerProcessing, IsSilentBeforeTheLatencyAndForSilentInput) {
    constexpr int rate = 48000;
    Transformer transformer(rate, 1.0f);
    const auto output = transformer.run(pulseTrain(
        rate, rate, [](int) { return 180.0; }, 0.3));
    const auto latency = static_cast<std::size_t>(transformer.state->latencySeconds() * rate);
    ASSERT_LT(latency, output.size());
    // The loop ends about one block before the reported latency, and up to there the output has to
    // be exactly zero.
    for (std::size_t i = 0; i + block <= latency; ++i)
        EXPECT_EQ(output[i], 0.0f) << i;
    // Without this check a transformer that never sounds would pass the silence test above.
    EXPECT_GT(rms(output, output.size() / 2, output.size()), 0.01);

    Transformer quiet(rate, 1.5f);
    const auto silence = quiet.run(std::vector<float>(rate, 0.0f));
    // Below -120 dB: what is left of the -200 dB harmonics that silence analyses into, after the grains
    // are freed of their window.
    for (float value : silence)
        ASSERT_LT(std::fabs(value), 1e-6f);
}

// The bad stretch starts half a second in, at sample 22050, and its 300 samples reach across a
// block boundary, so two blocks in a row carry bad values.
TEST(TransformerProcessing, RecoversFromNonFiniteAndHugeInputWithinASecond) {
    constexpr int rate = 44100;
    Transformer transformer(rate, 1.0f);
    auto input = pulseTrain(
        4 * rate, rate, [](int) { return 160.0; }, 0.3);
    for (int i = rate / 2; i < rate / 2 + 300; ++i)
        input[i] = i % 3 == 0 ? NAN : (i % 3 == 1 ? INFINITY : 1e30f);
    const auto output = transformer.run(input);
    // Every output sample must be finite, those made while the bad input passes through included.
    // The pitch is measured only from two seconds on.
    for (float value : output)
        ASSERT_TRUE(std::isfinite(value));
    const std::vector<float> later(output.begin() + 2 * rate, output.end());
    EXPECT_NEAR(medianCents(later, rate), centsOf(160.0), 30.0);
}

// Drives the blocks itself because `run` offers no way to change a control midway. The level drops
// at block 172 and returns at block 344, the blocks in which seconds one and two fall.
TEST(TransformerProcessing, AVoiceBelowMinus100DecibelsFallsSilentAndComesBackAtZero) {
    constexpr int rate = 44100;
    Transformer transformer(rate, 1.0f);
    const auto input = pulseTrain(
        3 * rate, rate, [](int) { return 200.0; }, 0.3);
    std::vector<float> output;
    for (std::size_t offset = 0; offset + block <= input.size(); offset += block) {
        if (offset / block == rate / block)
            transformer.state->controls(0).levelDb = -150.0f;
        if (offset / block == 2 * rate / block)
            transformer.state->controls(0).levelDb = 0.0f;
        transformer.runBlock(input.data() + offset);
        // The channels are added on the ±32767 scale, not averaged, which is why the lower bound
        // for the sounding part can be as large as 100.
        for (int i = 0; i < block; ++i)
            output.push_back(transformer.left[i] + transformer.right[i]);
    }
    // Silent within a latency of the change, sounding again within a latency of the next.
    const auto latency = static_cast<std::size_t>(transformer.state->latencySeconds() * rate) + 2 * block;
    // Demands exact zeros: below the limit the voice must add nothing, not merely something very
    // quiet. A tenth of a second on top of the latency lets the last sound die away.
    EXPECT_EQ(rms(output, rate + latency + rate / 10, 2 * rate), 0.0);
    // Ends one block before three seconds, because the partial block at the end of the input
    // produced no output.
    EXPECT_GT(rms(output, 2 * rate + latency + rate / 10, 3 * rate - block), 100.0);
}

// The expected gains are cos and sin of pan times a quarter turn: pan 0 gives left 1 and right 0,
// pan 1 the reverse, and 0.5 gives both the square root of 0.5.
TEST(TransformerProcessing, PanSplitsTheVoiceBetweenTheChannels) {
    constexpr int rate = 44100;
    const auto input = pulseTrain(
        rate, rate, [](int) { return 200.0; }, 0.3);
    // The reference: the left channel at the default pan, 0.5.
    const auto left = Transformer(rate, 1.0f).run(input, 0);
    for (const float pan : {0.0f, 1.0f}) {
        Transformer panned(rate, 1.0f);
        panned.state->controls(0).pan = pan;
        std::vector<float> l, r;
        for (std::size_t offset = 0; offset + block <= input.size(); offset += block) {
            panned.runBlock(input.data() + offset);
            l.insert(l.end(), panned.left.begin(), panned.left.end());
            r.insert(r.end(), panned.right.begin(), panned.right.end());
        }
        // The factor 32767 undoes the scaling of `run`, and dividing by the square root of 0.5
        // undoes the default pan, leaving the level of a voice sent wholly to one side.
        const double reference = rms(left, rate / 2, left.size()) * 32767.0 / std::sqrt(0.5);
        EXPECT_NEAR(rms(l, rate / 2, l.size()) / reference, std::cos(pan * M_PI / 2.0), 1e-3) << pan;
        EXPECT_NEAR(rms(r, rate / 2, r.size()) / reference, std::sin(pan * M_PI / 2.0), 1e-3) << pan;
    }
}

// At -40 dB a constant offset that does not shrink with the voice's level would stand out against
// its RMS, of which the mean may be at most 5 percent.
TEST(TransformerProcessing, AQuietUnvoicedVoiceCarriesNoAddedOffset) {
    constexpr int rate = 44100;
    Transformer transformer(rate, 1.0f);
    transformer.state->controls(0).levelDb = -40.0f;
    auto noise = randomValues(3 * rate, 11);
    for (float& value : noise)
        value *= 0.3f;
    const auto output = transformer.run(noise);
    double mean = 0.0;
    for (std::size_t i = rate; i < output.size(); ++i)
        mean += output[i];
    mean /= static_cast<double>(output.size() - rate);
    const double level = rms(output, rate, output.size());
    // Silence has to fail here, since an offset can only be judged against a level above zero.
    ASSERT_GT(level, 0.0);
    EXPECT_LT(std::fabs(mean), 0.05 * level);
}

// The pitch sways between 110 and 170 Hz, so the counted blocks meet changing period lengths
// instead of repeating one steady case.
TEST(TransformerProcessing, SteadyStateBlocksAllocateNothing) {
    constexpr int rate = 48000;
    Transformer transformer(rate, 1.2f);
    const auto input = pulseTrain(
        5 * rate, rate, [](int i) { return 140.0 + 30.0 * std::sin(i * 2e-4); }, 0.3);
    std::size_t offset = 0;
    // Three seconds of warm-up let buffers and frame stores reach their working size. The counted
    // loop goes on from the same offset, so the signal has no break.
    for (; offset < static_cast<std::size_t>(3 * rate); offset += block)
        transformer.runBlock(input.data() + offset);
    std::size_t allocations = 0;
    for (; offset + block <= input.size(); offset += block) {
        allocations += kestrane::testing::allocationsDuring([&] { transformer.runBlock(input.data() + offset); });
    }
    EXPECT_EQ(allocations, 0u);
}

}  // namespace transformer_processing_test
