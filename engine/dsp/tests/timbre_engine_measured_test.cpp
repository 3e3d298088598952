// The timbre engine measured on spoken voices (espeak-ng): the pitch the SAC pitch engine hears after each
// pitch ratio, and at ratio 1 how close the output's spectrum stays to the input's.
#include "kestrane/dsp/TimbreEngine.hpp"
#include "kestrane/signal/PackedRealFft.hpp"
#include "kestrane/testing/SpeakingPitch.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include "SacPitch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using kestrane::dsp::TimbreEngine;

namespace timbre_engine_measured_test {

constexpr int rate = 44100;
constexpr int frame = 256;

constexpr const char* text =
    "We were away on a long holiday by the sea, where the evenings were warm and the days were long.";

// A male voice about 100 Hz; a female one about twice as high, which stays above the lowest pitch the
// engine follows (60 Hz) an octave down.
const std::vector<float>& malePhrase() {
    static const std::vector<float> speech = kestrane::testing::spokenPhrase(text, rate, 0.3, 0.5);
    return speech;
}

const std::vector<float>& femalePhrase() {
    static const std::vector<float> speech = kestrane::testing::spokenPhrase(text, rate, 0.3, 0.5, "en+f3");
    return speech;
}

// The engine's output for `input` at `sampleRate`, moved earlier by the engine's reported latency.
std::vector<float> transform(const std::vector<float>& input, float ratio, int* latencySamples = nullptr,
                             int sampleRate = rate, int quality = 2) {
    TimbreEngine engine;
    engine.configure(1, static_cast<float>(sampleRate), -1, true, false, 1, quality);
    engine.pitchRatio = ratio;
    const auto latency = static_cast<std::size_t>(std::lround(engine.runtime()->state().latencySeconds() * sampleRate));
    if (latencySamples != nullptr)
        *latencySamples = static_cast<int>(latency);
    std::vector<float> block(frame);
    std::vector<float> output;
    for (std::size_t offset = 0; offset + frame <= input.size(); offset += frame) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(offset), frame, block.begin());
        EXPECT_EQ(engine.pushInput(block.data(), frame), frame);
        EXPECT_EQ(engine.readOutput(block.data(), frame), frame);
        output.insert(output.end(), block.begin(), block.end());
    }
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(std::min(latency, output.size())));
    return output;
}

// Mean log-spectral distance in dB between two aligned signals over 60 Hz .. 5 kHz, in 2048-sample Hann
// frames half overlapping, counting the frames where the input is within 40 dB of its loudest frame.
double logSpectralDistance(const std::vector<float>& reference, const std::vector<float>& test) {
    constexpr int n = 2048;
    const kestrane::signal::SplitRadixPackedFft fft;
    std::vector<float> a(n), b(n), pa(n / 2 + 1), pb(n / 2 + 1);
    const int low = 60 * n / rate + 1;
    const int high = 5000 * n / rate;
    struct Frame {
        double energy;
        double distance;
    };
    std::vector<Frame> frames;
    const std::size_t length = std::min(reference.size(), test.size());
    for (std::size_t start = 0; start + n <= length; start += n / 2) {
        for (int i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
            a[i] = static_cast<float>(w * reference[start + i]);
            b[i] = static_cast<float>(w * test[start + i]);
        }
        fft.forward(a.data(), n);
        fft.forward(b.data(), n);
        kestrane::signal::packedPower(a.data(), n / 2, pa.data());
        kestrane::signal::packedPower(b.data(), n / 2, pb.data());
        double energy = 0.0, peak = 0.0;
        for (int k = low; k <= high; ++k) {
            energy += pa[k];
            peak = std::max(peak, static_cast<double>(pa[k]));
        }
        // Bins 60 dB below the frame's strongest count at that floor: deep valleys between harmonics would
        // otherwise dominate the distance.
        const double floor = peak * 1e-6 + 1e-20;
        double sum = 0.0;
        for (int k = low; k <= high; ++k) {
            const double d = 10.0 * std::log10((std::max<double>(pa[k], floor)) / std::max<double>(pb[k], floor));
            sum += d * d;
        }
        frames.push_back({energy, std::sqrt(sum / (high - low + 1))});
    }
    double loudest = 0.0;
    for (const Frame& f : frames)
        loudest = std::max(loudest, f.energy);
    double total = 0.0;
    int counted = 0;
    for (const Frame& f : frames) {
        if (f.energy < loudest * 1e-4)
            continue;
        total += f.distance;
        ++counted;
    }
    return counted > 0 ? total / counted : 1e9;
}

struct RatioCase {
    const char* name;
    double semitones;
    double toleranceCents;
};

class TimbreEngineOnSpeech : public ::testing::TestWithParam<RatioCase> {};

TEST_P(TimbreEngineOnSpeech, MovesTheSpokenPitchByTheRatio) {
    const std::vector<float>& speech = femalePhrase();
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox is missing";
    const RatioCase& ratioCase = GetParam();
    const auto output = transform(speech, static_cast<float>(std::exp2(ratioCase.semitones / 12.0)));
    const double moved = medianCents(output, rate) - medianCents(speech, rate);
    RecordProperty("cents_moved", std::to_string(moved));
    EXPECT_NEAR(moved, 100.0 * ratioCase.semitones, ratioCase.toleranceCents);
}

INSTANTIATE_TEST_SUITE_P(Ratios, TimbreEngineOnSpeech,
                         // Measured: -1167, +6, +718 and +1207 cents. An octave down the SAC engine's median
                         // of the output sits a little high: some frames of the lowered voice it hears an octave up.
                         ::testing::Values(RatioCase{"OctaveDown", -12.0, 50.0}, RatioCase{"Unchanged", 0.0, 30.0},
                                         RatioCase{"FifthUp", 7.0, 30.0}, RatioCase{"OctaveUp", 12.0, 50.0}),
                         [](const ::testing::TestParamInfo<RatioCase>& info) { return std::string(info.param.name); });

class TimbreEngineAtEveryRate : public ::testing::TestWithParam<int> {};

// Every rate the engine accepts moves the pitch (above 48 kHz it is refused: its analysis finds no pitch
// there and the voice came out unshifted). Measured: -446 cents at 8 kHz, -467 to -513 from 16 to 48 kHz.
TEST_P(TimbreEngineAtEveryRate, MovesThePitchByFiveSemitonesDown) {
    const int sampleRate = GetParam();
    const std::vector<float> speech = kestrane::testing::spokenPhrase(text, sampleRate, 0.3, 0.5, "en+f3");
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox is missing";
    const auto output = transform(speech, static_cast<float>(std::exp2(-5.0 / 12.0)), nullptr, sampleRate);
    EXPECT_NEAR(medianCents(output, sampleRate) - medianCents(speech, sampleRate), -500.0, 75.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, TimbreEngineAtEveryRate, ::testing::Values(8000, 16000, 22050, 32000, 44100, 48000));

// The median fundamental (Hz) of the voiced 48 ms frames: long enough for the periods of a voice an
// octave below a low man's.
double medianHz(const std::vector<float>& signal) {
    std::vector<double> voiced;
    for (const double hz : kestrane::testing::pitchTrack(signal, rate)) {
        if (hz > 0.0)
            voiced.push_back(hz);
    }
    if (voiced.size() < 20)
        return 0.0;
    std::nth_element(voiced.begin(), voiced.begin() + static_cast<std::ptrdiff_t>(voiced.size() / 2), voiced.end());
    return voiced[voiced.size() / 2];
}

struct FloorCase {
    const char* name;
    int quality;
    double lowestOutputHz;  // the floor the documentation states for the quality
};

class TimbreEngineOnALowVoice : public ::testing::TestWithParam<FloorCase> {};

// A low man's voice (103 Hz) an octave down: the output pitch follows the input's times the ratio down to
// the lowest output pitch of the quality (1.1 times the lowest pitch it analyses), and stays there.
// Measured: 65 Hz at quality 2, 60 Hz at quality 1, 50 Hz at quality 0 (the target 51.5 Hz); the pitch
// track counts whole periods, which near 50 Hz are some 30 cents apart.
TEST_P(TimbreEngineOnALowVoice, FollowsTheRatioDownToTheStatedFloor) {
    static const std::vector<float> speech = kestrane::testing::spokenPhrase(text, rate, 0.3, 0.5, "en+Mr serious");
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox is missing";
    const FloorCase& floorCase = GetParam();
    const double input = medianHz(speech);
    ASSERT_GT(input, 90.0);
    ASSERT_LT(input, 115.0);
    const auto output = transform(speech, 0.5f, nullptr, rate, floorCase.quality);
    const double expected = std::max(input / 2.0, floorCase.lowestOutputHz);
    const double heard = medianHz(output);
    RecordProperty("input_hz", std::to_string(input));
    RecordProperty("output_hz", std::to_string(heard));
    EXPECT_NEAR(1200.0 * std::log2(heard / expected), 0.0, 60.0) << "input " << input << " Hz, output " << heard;
}

INSTANTIATE_TEST_SUITE_P(Qualities, TimbreEngineOnALowVoice,
                         ::testing::Values(FloorCase{"LowestLatency", 2, 66.0}, FloorCase{"Middle", 1, 60.5},
                                         FloorCase{"LowestPitch", 0, 27.5}),
                         [](const ::testing::TestParamInfo<FloorCase>& info) { return std::string(info.param.name); });

TEST(TimbreEngineOnSpeechAtRatioOne, TheSpectrumStaysWithin3DecibelsOfTheInputOnceAligned) {
    const std::vector<float>& speech = malePhrase();
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox is missing";
    int latency = 0;
    const auto output = transform(speech, 1.0f, &latency);
    // The mixer starts with the first block that ends past the latency, reading its ring from the start: the
    // voice comes out the latency rounded down to whole frames late (1792 samples of 2030 at 44.1 kHz).
    const int late = latency - latency / frame * frame;
    const auto lagged = [&](int samples) {
        std::vector<float> moved(static_cast<std::size_t>(samples), 0.0f);
        moved.insert(moved.end(), output.begin(), output.end());
        return moved;
    };
    const double distance = logSpectralDistance(speech, lagged(late));
    RecordProperty("log_spectral_distance_db", std::to_string(distance));
    EXPECT_LT(distance, 3.0);
    EXPECT_LT(distance, logSpectralDistance(speech, lagged(late + frame / 2)) - 0.5);
    EXPECT_LT(distance, logSpectralDistance(speech, lagged(std::max(late - frame / 2, 0))) - 0.5);
}

}  // namespace timbre_engine_measured_test
