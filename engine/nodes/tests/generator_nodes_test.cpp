// The tone and the oscillator, measured on the signals they generate.
#include "kestrane/nodes/sources/FAudioNodeTone.hpp"
#include "kestrane/nodes/sources/VAudioNodeOscillator.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using kestrane::core::nodes::FAudioNodeTone;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeOscillator;
using kestrane::dsp::testing::dominantFrequency;
using kestrane::dsp::testing::spectrumAt;

namespace generator_nodes_test {

// Kept as a double for the spectrum arithmetic and narrowed to float only for the node's context.
constexpr double rate = 48000.0;

NodeConstructorContext at48k() {
    NodeConstructorContext context;
    context.sampleRate = static_cast<float>(rate);
    return context;
}

// `frames` samples of the node's output, generated in blocks of 256 (the input is noise it must ignore).
template <class Node>
std::vector<float> generate(Node& node, std::size_t frames) {
    std::vector<float> out(frames);
    // The last block may be shorter: 1000 frames run as 256, 256, 256 and 232. The node keeps its
    // state between calls, so consecutive calls yield one continuous signal.
    for (std::size_t start = 0; start < frames; start += 256) {
        const std::size_t n = std::min<std::size_t>(256, frames - start);
        // The input jumps by 1.8 from sample to sample, so any of it leaking into the output would
        // stand out in the step checks.
        for (std::size_t i = 0; i < n; ++i)
            out[start + i] = (i % 2 == 0) ? 0.9f : -0.9f;
        node.processMono(out.data() + start, n);
    }
    return out;
}

// Detects clicks as the largest jump between neighbouring samples. Fewer than two samples give 0.
float largestStep(const std::vector<float>& samples) {
    float largest = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i)
        largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    return largest;
}

// A sine of amplitude A sums to A * N / 2 at its own frequency, and the factor 2 / N turns that
// back into A: 0.5 over 4800 samples sums to 1200 and comes out as 0.5. This is exact only when
// the samples hold whole periods, so the callers choose their lengths accordingly.
double magnitudeAt(const std::vector<float>& samples, double frequency) {
    return std::abs(spectrumAt(samples, frequency, rate)) * 2.0 / static_cast<double>(samples.size());
}

TEST(ToneNode, GeneratesTheSineItIsSetTo) {
    FAudioNodeTone tone(at48k());
    tone.setParameter(FAudioNodeTone::amplitudeId, 0.5f);
    tone.setParameter(FAudioNodeTone::frequencyId, 1000.0f);
    // 4800 samples hold exactly 100 periods of 1 kHz. A period is 48 samples, so a sample falls
    // right on the crest and the maximum can be compared with the amplitude.
    const std::vector<float> out = generate(tone, 4800);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(magnitudeAt(out, 1000.0), 0.5, 0.01);
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 0.5f, 1e-3);
}

TEST(ToneNode, FrequencyChangesMidStreamWithoutAPhaseJump) {
    FAudioNodeTone tone(at48k());
    std::vector<float> out = generate(tone, 1000);
    tone.setParameter(FAudioNodeTone::frequencyId, 3000.0f);
    const std::vector<float> after = generate(tone, 1000);
    // Joining both parts puts the moment of the change inside the signal, where a phase jump would
    // show up as a step above the limit of about 0.39.
    out.insert(out.end(), after.begin(), after.end());
    // A sine of 3 kHz at 48 kHz never moves by more than 2 pi f / rate per sample.
    EXPECT_LE(largestStep(out), 2.0 * std::numbers::pi * 3000.0 / rate + 1e-4);
    // 1000 samples resolve only about 48 Hz, hence the wide tolerance.
    EXPECT_NEAR(dominantFrequency(after, rate, 2000.0, 4000.0), 3000.0, 50.0);
}

TEST(ToneNode, KeepsOscillatingAfterHoursWorthOfSamples) {
    FAudioNodeTone tone(at48k());
    std::vector<float> block(4096);
    // 4112 blocks of 4096 make 16842752 samples, about 351 s and just past 2^24. From there on a
    // float counter stops growing when 1 is added, so a phase derived from one would freeze.
    for (int i = 0; i < (1 << 24) / 4096 + 16; ++i)
        tone.processMono(block.data(), block.size());
    const std::vector<float> late = generate(tone, 4800);
    // 440 Hz and amplitude 1 are the defaults, and 4800 samples hold 44 whole periods.
    EXPECT_NEAR(magnitudeAt(late, 440.0), 1.0, 0.02);
}

TEST(ToneNode, StereoCarriesTheSameToneOnBothChannels) {
    FAudioNodeTone tone(at48k());
    // The channels start out different, so they can only end up equal if both inputs are
    // overwritten.
    std::vector<float> left(256, 0.3f);
    std::vector<float> right(256, -0.7f);
    tone.processStereo(left.data(), right.data(), 256);
    EXPECT_EQ(left, right);
    EXPECT_NEAR(left[10], std::sin(2.0 * std::numbers::pi * 440.0 * 10 / rate), 1e-4);
}

// One expected harmonic of one waveform, given relative to the fundamental so that the amplitude
// setting does not matter.
struct SpectrumCase {
    int waveform;
    double harmonic;       // multiple of the fundamental
    double relativeLevel;  // of that harmonic, to the fundamental
};

class OscillatorSpectrum : public testing::TestWithParam<SpectrumCase> {};

// One second of a 200 Hz wave: each periodic shape has its textbook harmonic series.
TEST_P(OscillatorSpectrum, HarmonicsOfEachPeriodicWaveform) {
    const SpectrumCase& c = GetParam();
    VAudioNodeOscillator oscillator(at48k());
    oscillator.setParameter(VAudioNodeOscillator::waveformId, static_cast<float>(c.waveform));
    oscillator.setParameter(VAudioNodeOscillator::frequencyId, 200.0f);
    generate(oscillator, 256);  // both changes have crossfaded in
    // 48000 samples hold 200 whole periods of the fundamental and whole periods of its harmonics,
    // so none leaks into another. The phase at which the 256 discarded samples ended is irrelevant
    // to the magnitude.
    const std::vector<float> out = generate(oscillator, 48000);
    const double fundamental = magnitudeAt(out, 200.0);
    // Guards the division below against a silent output. At the default amplitude of 0.1 the
    // weakest fundamental is the sawtooth's, 0.1 * 2 / pi or about 0.064, so all four shapes pass.
    EXPECT_GT(fundamental, 0.05) << c.waveform;
    EXPECT_NEAR(magnitudeAt(out, 200.0 * c.harmonic) / fundamental, c.relativeLevel, 0.01) << c.waveform;
}

// The second harmonic sets the sawtooth apart from the rest, and the third tells sine, square and
// triangle from one another.
INSTANTIATE_TEST_SUITE_P(Table, OscillatorSpectrum,
                         testing::Values(SpectrumCase{2, 2.0, 0.0}, SpectrumCase{2, 3.0, 0.0},        // sine
                                         SpectrumCase{0, 2.0, 0.0}, SpectrumCase{0, 3.0, 1.0 / 3},    // square
                                         SpectrumCase{1, 2.0, 0.0}, SpectrumCase{1, 3.0, 1.0 / 9},    // triangle
                                         SpectrumCase{3, 2.0, 0.5}, SpectrumCase{3, 3.0, 1.0 / 3}));  // sawtooth

TEST(OscillatorNode, DefaultIsA440HertzSineOfAmplitudeOneTenth) {
    // A default context must mean 44100 Hz: one second then holds exactly 440 periods, and another
    // rate would move the tone off the measured frequency.
    VAudioNodeOscillator oscillator(NodeConstructorContext{});
    std::vector<float> out(44100, 0.5f);
    oscillator.processMono(out.data(), out.size());
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(std::abs(spectrumAt(out, 440.0, 44100.0)) * 2.0 / out.size(), 0.1, 1e-3);
}

TEST(OscillatorNode, AmplitudeChangeCrossfadesOverTheCrossfadeTime) {
    VAudioNodeOscillator oscillator(at48k());
    oscillator.setParameter(VAudioNodeOscillator::waveformId, 0.0f);  // square: the level is the amplitude
    // At 1 Hz the first half period lasts 24000 samples, so everything generated here lies on the
    // square's positive half and each sample reads as the current level.
    oscillator.setParameter(VAudioNodeOscillator::frequencyId, 1.0f);
    // Lets the waveform and frequency changes finish before the crossfade time is raised;
    // otherwise they would be fading as well when the amplitude changes.
    generate(oscillator, 16);
    oscillator.setParameter(VAudioNodeOscillator::crossfadeTimeId, 10.0f);  // 480 samples at 48 kHz
    oscillator.setParameter(VAudioNodeOscillator::amplitudeId, 0.9f);
    // The level runs from 0.1 to 0.9 in 480 samples: halfway, at 240, it is 0.1 + 0.8 / 2 = 0.5,
    // and at 600 the fade is over. The sorted check adds that it never dips on the way.
    const std::vector<float> out = generate(oscillator, 1000);
    EXPECT_NEAR(out[0], 0.1f, 1e-3);
    EXPECT_NEAR(out[240], 0.5f, 0.01);
    EXPECT_NEAR(out[600], 0.9f, 1e-6);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
}

TEST(OscillatorNode, ChangesDuringACrossfadeWaitAndTheLatestWins) {
    VAudioNodeOscillator oscillator(at48k());
    oscillator.setParameter(VAudioNodeOscillator::waveformId, 0.0f);
    oscillator.setParameter(VAudioNodeOscillator::frequencyId, 1.0f);
    generate(oscillator, 16);
    oscillator.setParameter(VAudioNodeOscillator::crossfadeTimeId, 10.0f);
    oscillator.setParameter(VAudioNodeOscillator::amplitudeId, 0.5f);
    oscillator.setParameter(VAudioNodeOscillator::amplitudeId, 0.2f);  // queued
    oscillator.setParameter(VAudioNodeOscillator::amplitudeId, 0.8f);  // replaces the queued one
    // The first fade goes from 0.1 to 0.5 up to sample 480, the second from 0.5 to 0.8 up to 960.
    // At 720 the second is half done, which gives 0.65; had the replaced 0.2 been used, the level
    // would be falling there.
    const std::vector<float> out = generate(oscillator, 1200);
    EXPECT_NEAR(out[478], 0.5f, 0.01);  // the first crossfade reaches its target
    EXPECT_NEAR(out[1100], 0.8f, 1e-6);
    EXPECT_NEAR(out[720], 0.65f, 0.01);  // halfway through the second
}

TEST(OscillatorNode, CrossfadeTimeZeroSwitchesAfterOneSample) {
    VAudioNodeOscillator oscillator(at48k());
    oscillator.setParameter(VAudioNodeOscillator::waveformId, 0.0f);
    oscillator.setParameter(VAudioNodeOscillator::frequencyId, 1.0f);
    generate(oscillator, 16);
    // The crossfade time is left at its default here, so one more sample plays at the old level of
    // 0.1 before the new one takes over.
    oscillator.setParameter(VAudioNodeOscillator::amplitudeId, 0.7f);
    const std::vector<float> out = generate(oscillator, 3);
    EXPECT_NEAR(out[0], 0.1f, 1e-6);
    EXPECT_NEAR(out[1], 0.7f, 1e-6);
}

TEST(OscillatorNode, SineFrequencyChangeIsImmediateAndContinuous) {
    VAudioNodeOscillator oscillator(at48k());
    oscillator.setParameter(VAudioNodeOscillator::amplitudeId, 1.0f);
    generate(oscillator, 256);
    for (const float frequency : {880.0f, 300.0f, 5000.0f}) {
        // Generated before the change, so it still carries the previous frequency: 440 Hz on the
        // first pass, then 880 and 300.
        std::vector<float> out = generate(oscillator, 1000);
        oscillator.setParameter(VAudioNodeOscillator::frequencyId, frequency);
        const std::vector<float> after = generate(oscillator, 4800);
        EXPECT_NEAR(dominantFrequency(after, rate, frequency - 100.0, frequency + 100.0), frequency, 2.0);
        out.insert(out.end(), after.begin(), after.end());
        // The limit is the steepest slope of the fastest tone, 5000 Hz, about 0.65 per sample, and
        // serves all three passes.
        EXPECT_LE(largestStep(out), 2.0 * std::numbers::pi * 5000.0 / rate + 1e-3) << frequency;
    }
}

TEST(OscillatorNode, WaveformChangeCrossfadesWithoutAStep) {
    VAudioNodeOscillator oscillator(at48k());
    oscillator.setParameter(VAudioNodeOscillator::amplitudeId, 1.0f);
    oscillator.setParameter(VAudioNodeOscillator::crossfadeTimeId, 20.0f);
    std::vector<float> out = generate(oscillator, 1024);
    oscillator.setParameter(VAudioNodeOscillator::waveformId, 0.0f);  // a square, over 960 samples
    // Only the first 20 of 960 samples are examined. By then the square has at most 20 / 960 of
    // its weight, so even a flip of its sign moves the output by no more than 2 * 20 / 960, about
    // 0.042; later in the fade its edges would be large steps of their own.
    const std::vector<float> during = generate(oscillator, 20);
    out.insert(out.end(), during.begin(), during.end());
    // The square enters at 1/960 of its level per sample: no step beyond the sine's own slope at the switch.
    EXPECT_LE(largestStep(out), 2.0 * std::numbers::pi * 440.0 / rate + 2.0 * 20 / 960.0);
    const std::vector<float> square = generate(oscillator, 2000);
    // Sample 1000 is 1020 samples after the switch, past the end of the fade. The absolute value
    // is taken because either half of the square may be playing.
    EXPECT_NEAR(std::abs(square[1000]), 1.0f, 1e-6);
}

TEST(OscillatorNode, RectificationModes) {
    for (const int mode : {1, 2}) {
        VAudioNodeOscillator oscillator(at48k());
        oscillator.setParameter(VAudioNodeOscillator::amplitudeId, 1.0f);
        oscillator.setParameter(VAudioNodeOscillator::rectificationId, static_cast<float>(mode));
        // An unrectified twin with otherwise equal settings runs in step, so each sample can be
        // compared: -0.5 must become 0 in mode 1 and 0.5 in mode 2.
        VAudioNodeOscillator plain(at48k());
        plain.setParameter(VAudioNodeOscillator::amplitudeId, 1.0f);
        const std::vector<float> out = generate(oscillator, 2000);
        const std::vector<float> sine = generate(plain, 2000);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_FLOAT_EQ(out[i], mode == 1 ? std::max(sine[i], 0.0f) : std::abs(sine[i])) << i;
        }
    }
}

TEST(OscillatorNode, SeededNoiseIsReproducible) {
    // Every call builds a new oscillator, so equal output can only come from the seed. isRandom is
    // checked while the default sine is still selected: it holds for the node, whatever its
    // waveform.
    auto noise = [](float seed) {
        VAudioNodeOscillator oscillator(at48k());
        EXPECT_TRUE(oscillator.isRandom());
        oscillator.setParameter(oscillator.getParameterId("seed"), seed);
        oscillator.setParameter(VAudioNodeOscillator::waveformId, 4.0f);
        return generate(oscillator, 2000);
    };
    EXPECT_EQ(noise(42.0f), noise(42.0f));
    EXPECT_NE(noise(42.0f), noise(43.0f));
}

TEST(OscillatorNode, WaveformAsText) {
    VAudioNodeOscillator oscillator(at48k());
    EXPECT_EQ(oscillator.setParameterString(VAudioNodeOscillator::waveformId, "3"), VAudioNodeOscillator::waveformId);
    // Text is accepted for the waveform but refused with -1 for the amplitude.
    EXPECT_EQ(oscillator.setParameterString(VAudioNodeOscillator::amplitudeId, "3"), -1);
    // Lets the switch from sine to sawtooth take effect before anything is compared.
    generate(oscillator, 4);
    const std::vector<float> saw = generate(oscillator, 110);  // rises over a period of 109 samples
    // With four samples already played, these two lie 14 and 54 samples into the period of about
    // 109, both within its first half.
    EXPECT_GT(saw[50], saw[10]);
}

}  // namespace generator_nodes_test
