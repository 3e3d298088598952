#include "kestrane/dsp/YinPitchEstimator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <numbers>
#include <random>

using kestrane::dsp::YinPitchEstimator;

namespace {

constexpr float kSampleRate = 44100.0f;

std::vector<std::int16_t> sineFrame(double frequency, double amplitude = 10000.0, std::size_t size = 1024) {
  std::vector<std::int16_t> frame(size);
  for (std::size_t n = 0; n < size; ++n)
    frame[n] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / kSampleRate)));
  return frame;
}

std::vector<std::int16_t> noiseFrame(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> uniform(-8000, 8000);
  std::vector<std::int16_t> frame(1024);
  for (auto& v : frame) v = static_cast<std::int16_t>(uniform(random));
  return frame;
}

TEST(YinPitchEstimator, SineOf441HzReads441Hz) {
  YinPitchEstimator yin(1024);
  EXPECT_EQ(yin.estimate(sineFrame(441.0), kSampleRate), 441);
  EXPECT_EQ(yin.estimate(sineFrame(441.0), kSampleRate), 441); // nothing carried over from the last frame
}

TEST(YinPitchEstimator, TonesAcrossTheVoiceRange) {
  YinPitchEstimator yin(1024);
  for (double f : {95.0, 130.8, 220.0, 329.6, 587.3, 1000.0, 1760.0}) {
    const int measured = yin.estimate(sineFrame(f), kSampleRate);
    EXPECT_NEAR(measured, f, 1.0 + f * 0.002) << f;
  }
}

TEST(YinPitchEstimator, VoiceLikeHarmonicsReadTheFundamental) {
  YinPitchEstimator yin(1024);
  std::vector<std::int16_t> frame(1024);
  for (std::size_t n = 0; n < frame.size(); ++n) {
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += 6000.0 / h * std::sin(2.0 * std::numbers::pi * 180.0 * h * n / kSampleRate + h);
    frame[n] = static_cast<std::int16_t>(std::lround(v));
  }
  EXPECT_NEAR(yin.estimate(frame, kSampleRate), 180, 2);
}

TEST(YinPitchEstimator, SilenceRunsTheDescentToTheLastLag) {
  YinPitchEstimator yin(1024);
  EXPECT_EQ(yin.estimate(std::vector<std::int16_t>(1024, 0), kSampleRate), 86); // 44100 / 510
}

TEST(YinPitchEstimator, NoiseHasNoPeriodAndLeavesNothingBehind) {
  YinPitchEstimator yin(1024);
  for (unsigned seed = 1; seed <= 5; ++seed) EXPECT_EQ(yin.estimate(noiseFrame(seed), kSampleRate), -1);
  EXPECT_EQ(yin.estimate(sineFrame(441.0), kSampleRate), 441);
}

TEST(YinPitchEstimator, FramesTooSmallToSearch) {
  EXPECT_THROW(YinPitchEstimator(1), std::bad_alloc);
  EXPECT_THROW(YinPitchEstimator(0), std::bad_alloc);
  YinPitchEstimator tiny(4);
  EXPECT_EQ(tiny.estimate({1, -1, 1, -1}, kSampleRate), -1);
  YinPitchEstimator yin(1024);
  EXPECT_EQ(yin.estimate(std::vector<std::int16_t>(100, 3), kSampleRate), -1);
}

} // namespace
