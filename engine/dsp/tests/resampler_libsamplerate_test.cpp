#include "kestrane/core/Exceptions.hpp"
#include "kestrane/dsp/VResamplerLibsamplerate.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using kestrane::dsp::VResamplerLibsamplerate;

namespace resampler_libsamplerate_test {

// Interleaved stereo: 1 kHz on the left, 3 kHz on the right.
std::vector<float> stereoTones(double rate, std::size_t frames) {
    std::vector<float> samples(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        samples[2 * f] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * t));
        samples[2 * f + 1] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 3000.0 * t));
    }
    return samples;
}

std::vector<float> channel(const std::vector<float>& interleaved, std::size_t index, std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f)
        out[f] = interleaved[2 * f + index];
    return out;
}

double toneLevel(const std::vector<float>& samples, double frequency, double rate) {
    return 2.0 * std::abs(kestrane::dsp::testing::spectrumAt(samples, frequency, rate)) /
           static_cast<double>(samples.size());
}

struct RateCase {
    double from;
    double to;
};

class ResamplerRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(ResamplerRates, KeepsEachChannelsToneAndTheLengthRatio) {
    const auto [from, to] = GetParam();
    const std::size_t inFrames = static_cast<std::size_t>(from);  // one second
    const std::vector<float> input = stereoTones(from, inFrames);
    const double ratio = to / from;
    std::vector<float> output(static_cast<std::size_t>(ratio * inFrames + 0.5) * 2);
    VResamplerLibsamplerate resampler(2, ratio);
    const std::size_t generated =
        resampler.process(input.data(), inFrames, output.data(), output.size() / 2, ratio, true);

    EXPECT_NEAR(static_cast<double>(generated), ratio * inFrames, 2.0);
    // Skip the filter's settling at both ends; measure over whole periods of both tones.
    const std::size_t measured = static_cast<std::size_t>(to / 10.0);
    std::vector<float> left = channel(output, 0, generated), right = channel(output, 1, generated);
    left.assign(left.begin() + measured, left.begin() + 2 * measured);
    right.assign(right.begin() + measured, right.begin() + 2 * measured);
    EXPECT_NEAR(toneLevel(left, 1000.0, to), 0.5, 0.01);
    EXPECT_NEAR(toneLevel(right, 3000.0, to), 0.5, 0.01);
    EXPECT_LT(toneLevel(left, 3000.0, to), 0.005);
    EXPECT_LT(toneLevel(right, 1000.0, to), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerRates,
                         ::testing::Values(RateCase{44100.0, 48000.0}, RateCase{48000.0, 44100.0},
                                           RateCase{22050.0, 48000.0}, RateCase{96000.0, 44100.0}));

TEST(Resampler, BlockwiseFeedingMatchesOneCall) {
    const std::vector<float> input = stereoTones(44100.0, 44100);
    const double ratio = 48000.0 / 44100.0;
    std::vector<float> whole(2 * 48100), pieces(2 * 48100);
    VResamplerLibsamplerate one(2, ratio), blockwise(2, ratio);
    const std::size_t wholeFrames = one.process(input.data(), 44100, whole.data(), 48100, ratio, true);

    std::size_t produced = 0;
    for (std::size_t at = 0; at < 44100; at += 256) {
        const std::size_t frames = std::min<std::size_t>(256, 44100 - at);
        produced += blockwise.process(input.data() + 2 * at, frames, pieces.data() + 2 * produced, 48100 - produced,
                                      ratio, at + frames == 44100);
    }
    ASSERT_NEAR(static_cast<double>(produced), static_cast<double>(wholeFrames), 2.0);
    for (std::size_t i = 0; i < 2 * std::min(produced, wholeFrames); ++i)
        ASSERT_NEAR(pieces[i], whole[i], 1e-4f) << i;
}

TEST(Resampler, RefusesImpossibleSettings) {
    using kestrane::exceptions::IncorrectFormatException;
    EXPECT_THROW(VResamplerLibsamplerate(0, 1.0), IncorrectFormatException);
    EXPECT_THROW(VResamplerLibsamplerate(1, 0.0), IncorrectFormatException);
    EXPECT_THROW(VResamplerLibsamplerate(1, 1000.0), IncorrectFormatException);
    VResamplerLibsamplerate resampler(1, 2.0);
    float in[4] = {}, out[8] = {};
    EXPECT_THROW(resampler.process(in, 4, out, 8, -1.0, true), IncorrectFormatException);
}

}  // namespace resampler_libsamplerate_test
