#include "kestrane/dsp/SoundTouchPitchShifter.hpp"

#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <vector>

using kestrane::dsp::SoundTouchPitchShifter;
using namespace kestrane::dsp::testing;

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr std::uint32_t kBlock = 256;

struct ShiftRun {
  std::vector<float> output;     // everything the shifter handed back, in order
  std::size_t emptyBlocks = 0;   // leading calls that returned nothing
};

ShiftRun shiftTone(double frequency, float semitones, double seconds) {
  SoundTouchPitchShifter shifter(kSampleRate);
  const auto input = sine(frequency, kSampleRate, static_cast<std::size_t>(seconds * kSampleRate));
  ShiftRun run;
  std::vector<float> block(kBlock);
  for (std::size_t start = 0; start + kBlock <= input.size(); start += kBlock) {
    const auto written = shifter.process(input.data() + start, block.data(), semitones, kBlock);
    EXPECT_GE(written, 0);
    EXPECT_LE(written, kBlock);
    if (written == 0 && run.output.empty()) ++run.emptyBlocks;
    run.output.insert(run.output.end(), block.begin(), block.begin() + written);
  }
  return run;
}

// The steady part of the output, once the priming latency is over.
std::vector<float> steadyPart(const ShiftRun& run) {
  const std::size_t skip = static_cast<std::size_t>(0.2 * kSampleRate);
  const std::size_t length = static_cast<std::size_t>(0.5 * kSampleRate);
  EXPECT_GE(run.output.size(), skip + length);
  return {run.output.begin() + skip, run.output.begin() + skip + length};
}

TEST(SoundTouchPitchShifter, OctaveUpDoublesTheFrequency) {
  const ShiftRun run = shiftTone(220.0, 12.0f, 2.0);
  EXPECT_GT(run.emptyBlocks, 0u) << "the processor must prime before it returns samples";
  const auto steady = steadyPart(run);
  EXPECT_NEAR(dominantFrequency(steady, kSampleRate, 300.0, 600.0), 440.0, 3.0);
  EXPECT_GT(rms(steady.data(), steady.size()), 0.2); // a 0.5 amplitude tone stays a tone
}

TEST(SoundTouchPitchShifter, PitchFollowsTheSemitoneValue) {
  for (float semitones : {-7.0f, 0.0f, 5.0f}) {
    const auto steady = steadyPart(shiftTone(330.0, semitones, 1.5));
    const double expected = 330.0 * std::pow(2.0, semitones / 12.0);
    EXPECT_NEAR(dominantFrequency(steady, kSampleRate, 150.0, 600.0), expected, 3.0) << semitones;
  }
}

TEST(SoundTouchPitchShifter, OutputKeepsPaceWithInput) {
  const ShiftRun run = shiftTone(220.0, 3.0f, 3.0);
  const double inputLength = 3.0 * kSampleRate;
  // Apart from the fixed latency, every input sample comes back: no tempo change.
  EXPECT_GT(static_cast<double>(run.output.size()), inputLength - 0.1 * kSampleRate);
}

} // namespace
