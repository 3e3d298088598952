/*
 * Checks a pitch estimator that takes frames of 16-bit samples and returns whole hertz, or -1 when
 * it finds no period. Synthetic tones, harmonics, noise and constant levels go through complete
 * estimates. The difference function behind them is also tested on its own, with the
 * transform-based form compared to the direct sums. Several tests reuse one estimator, because a
 * frame must not influence the next.
 */
#include "kestrane/dsp/YinPitchEstimator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <numbers>
#include <random>

using kestrane::dsp::YinPitchEstimator;

namespace yin_pitch_estimator_test {

constexpr float kSampleRate = 44100.0f;

std::vector<std::int16_t> sineFrame(double frequency, double amplitude = 10000.0, std::size_t size = 1024) {
    std::vector<std::int16_t> frame(size);
    for (std::size_t n = 0; n < size; ++n)
        frame[n] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / kSampleRate)));
    return frame;
}

std::vector<std::int16_t> noiseFrame(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> uniform(-8000, 8000);
    std::vector<std::int16_t> frame(1024);
    for (auto& v : frame)
        v = static_cast<std::int16_t>(uniform(random));
    return frame;
}

TEST(YinPitchEstimator, SineOf441HzReads441Hz) {
    YinPitchEstimator yin(1024);
    // 441 Hz at 44100 Hz is a period of exactly 100 samples, so the result can be compared without
    // tolerance.
    EXPECT_EQ(yin.estimate(sineFrame(441.0), kSampleRate), 441);
    EXPECT_EQ(yin.estimate(sineFrame(441.0), kSampleRate), 441);  // nothing carried over from the last frame
}

TEST(YinPitchEstimator, TonesAcrossTheVoiceRange) {
    YinPitchEstimator yin(1024);
    for (double f : {95.0, 130.8, 220.0, 329.6, 587.3, 1000.0, 1760.0}) {
        const int measured = yin.estimate(sineFrame(f), kSampleRate);
        // The tolerance is 1 Hz, for the whole-number result, plus 0.2 percent: about 1.2 Hz at 95
        // Hz and 4.5 Hz at 1760 Hz.
        EXPECT_NEAR(measured, f, 1.0 + f * 0.002) << f;
    }
}

TEST(YinPitchEstimator, VoiceLikeHarmonicsReadTheFundamental) {
    YinPitchEstimator yin(1024);
    std::vector<std::int16_t> frame(1024);
    for (std::size_t n = 0; n < frame.size(); ++n) {
        double v = 0.0;
        // Each harmonic is weaker by its number and starts at its own phase. Even if all six peaks
        // met, the sum would be 6000 * 2.45 = 14700, which fits 16 bits.
        for (int h = 1; h <= 6; ++h)
            v += 6000.0 / h * std::sin(2.0 * std::numbers::pi * 180.0 * h * n / kSampleRate + h);
        frame[n] = static_cast<std::int16_t>(std::lround(v));
    }
    EXPECT_NEAR(yin.estimate(frame, kSampleRate), 180, 2);
}

TEST(YinPitchEstimator, SilenceAndConstantLevelsHaveNoPeriod) {
    YinPitchEstimator yin(1024);
    // In a constant frame every lag matches perfectly, so the difference is zero throughout. That
    // must read as no period, not as a match at the shortest lag.
    for (const std::int16_t level : {0, 1, -300, 32767}) {
        EXPECT_EQ(yin.estimate(std::vector<std::int16_t>(1024, level), kSampleRate), -1) << level;
    }
    EXPECT_EQ(yin.estimate(sineFrame(441.0), kSampleRate), 441);  // and the buffer was left clean
}

TEST(YinPitchEstimator, NoiseHasNoPeriodAndLeavesNothingBehind) {
    YinPitchEstimator yin(1024);
    for (unsigned seed = 1; seed <= 5; ++seed)
        EXPECT_EQ(yin.estimate(noiseFrame(seed), kSampleRate), -1);
    // A clean tone after five rejected frames shows that the early way out leaves no residue in
    // the working buffer.
    EXPECT_EQ(yin.estimate(sineFrame(441.0), kSampleRate), 441);
}

TEST(YinPitchEstimator, FramesTooSmallToSearch) {
    EXPECT_THROW(YinPitchEstimator(1), std::bad_alloc);
    EXPECT_THROW(YinPitchEstimator(0), std::bad_alloc);
    YinPitchEstimator tiny(4);
    // The samples repeat every two, yet a frame of four is too short for the search, so the answer
    // is -1 and not a pitch.
    EXPECT_EQ(tiny.estimate({1, -1, 1, -1}, kSampleRate), -1);
    YinPitchEstimator yin(1024);
    EXPECT_EQ(yin.estimate(std::vector<std::int16_t>(100, 3), kSampleRate), -1);
}

TEST(YinPitchEstimator, FftDifferenceMatchesTheDirectSums) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> frame;
    };
    std::vector<std::int16_t> loud = sineFrame(180.0, 32000.0);
    std::vector<std::int16_t> harmonics(1024);
    for (std::size_t n = 0; n < harmonics.size(); ++n) {
        harmonics[n] =
            static_cast<std::int16_t>(sineFrame(150.0)[n] / 2 + sineFrame(300.0)[n] / 3 + sineFrame(450.0)[n] / 4);
    }
    const Case cases[] = {
        {"441 Hz", sineFrame(441.0)},
        {"loud 180 Hz", loud},
        {"harmonics", harmonics},
        {"noise", noiseFrame(7)},
        {"silence", std::vector<std::int16_t>(1024, 0)},
    };
    YinPitchEstimator estimator(1024);
    for (const Case& c : cases) {
        // There are 512 lags, half the frame. Both buffers start at zero because the two functions
        // add to what is already there.
        std::vector<float> direct(512, 0.0f);
        std::vector<float> viaFft(512, 0.0f);
        YinPitchEstimator::addDirectDifference(c.frame.data(), direct);
        estimator.addFftDifference(c.frame.data(), viaFft);
        // Rounding errors grow with the frame's energy, so the tolerance does too. The 441 Hz
        // frame has an energy of about 5.1e10 and allows about 5.1e5, while silence has none and
        // is left with the fixed 1e-3.
        double scale = 0.0;
        for (std::size_t j = 0; j < 1024; ++j)
            scale += static_cast<double>(c.frame[j]) * c.frame[j];
        for (std::size_t tau = 0; tau < direct.size(); ++tau) {
            ASSERT_NEAR(viaFft[tau], direct[tau], 1e-5 * scale + 1e-3) << c.what << " lag " << tau;
        }
    }
}

TEST(YinPitchEstimator, FftAndDirectFormsFindTheSamePitches) {
    YinPitchEstimator estimator(1024);
    for (const double frequency : {90.0, 120.0, 180.0, 250.0, 441.0, 700.0, 1500.0}) {
        const auto frame = sineFrame(frequency, 12000.0);
        std::vector<float> direct(512, 0.0f);
        YinPitchEstimator::addDirectDifference(frame.data(), direct);
        // The direct sums through the same decision steps: a second estimator whose frame size the
        // transform does not take (2 x 511 points) keeps the direct form.
        YinPitchEstimator directOnly(1022);
        // The second estimator is built for 1022 samples, so the last two are dropped to match its
        // frame size.
        const std::vector<std::int16_t> trimmed(frame.begin(), frame.begin() + 1022);
        const int viaFft = estimator.estimate(frame, kSampleRate);
        // The limit is 2 Hz up to 200 Hz and 1 percent above that, for example 15 Hz at 1500 Hz.
        EXPECT_NEAR(viaFft, static_cast<int>(frequency), std::max(2.0, frequency * 0.01)) << frequency;
        EXPECT_NEAR(viaFft, directOnly.estimate(trimmed, kSampleRate), std::max(2.0, frequency * 0.01)) << frequency;
    }
}

}  // namespace yin_pitch_estimator_test
