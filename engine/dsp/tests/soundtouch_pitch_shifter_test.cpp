#include "kestrane/dsp/SoundTouchPitchShifter.hpp"

#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using kestrane::dsp::SoundTouchPitchShifter;
using namespace kestrane::dsp::testing;
using kestrane::testing::allocationsDuring;

namespace soundtouch_pitch_shifter_test {

constexpr float kSampleRate = 44100.0f;
constexpr std::uint32_t kBlock = 256;

struct ShiftRun {
    std::vector<float> output;    // everything the shifter handed back, in order
    std::size_t emptyBlocks = 0;  // leading calls that returned nothing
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
        if (written == 0 && run.output.empty())
            ++run.emptyBlocks;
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
    EXPECT_GT(rms(steady.data(), steady.size()), 0.2);  // a 0.5 amplitude tone stays a tone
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

// Voice tune moves the shift with the tracked pitch, so the shift may differ on every call; the audio
// thread must still not allocate once the shifter is preallocated for the largest call and shift.
TEST(SoundTouchPitchShifter, ShiftChangingEveryCallAllocatesNothingAfterPreallocate) {
    constexpr std::uint32_t maxCount = 1024;
    SoundTouchPitchShifter shifter(kSampleRate);
    shifter.preallocate(maxCount, 60.0f);
    const auto input = sine(200.0, kSampleRate, maxCount);
    std::vector<float> output(maxCount);
    const std::uint32_t counts[] = {1024, 256, 1, 700, 1024, 64};
    const auto allocations = allocationsDuring([&] {
        for (int call = 0; call < 600; ++call) {
            // A slow glide over the whole range, with a small wobble so that no two calls share a shift.
            const float semitones =
                60.0f * std::sin(0.011f * static_cast<float>(call)) + 0.37f * static_cast<float>(call % 3);
            shifter.process(input.data(), output.data(), std::clamp(semitones, -60.0f, 60.0f),
                            counts[call % std::size(counts)]);
        }
    });
    EXPECT_EQ(allocations, 0u);
}

// The shifter keeps its state across calls: the shifted stream must not depend on how the input was cut
// into calls (a resampler that loses its position or history at a call boundary would click there).
TEST(SoundTouchPitchShifter, OutputDoesNotDependOnCallSizes) {
    for (const float semitones : {7.0f, -5.0f}) {
        const auto input = sine(300.0, kSampleRate, static_cast<std::size_t>(2.0 * kSampleRate));
        const auto shiftInCalls = [&](std::uint32_t callSize) {
            SoundTouchPitchShifter shifter(kSampleRate);
            std::vector<float> stream;
            std::vector<float> block(callSize);
            for (std::size_t start = 0; start + callSize <= input.size(); start += callSize) {
                const auto written = shifter.process(input.data() + start, block.data(), semitones, callSize);
                stream.insert(stream.end(), block.begin(), block.begin() + written);
            }
            return stream;
        };
        const auto whole = shiftInCalls(1024);
        const auto pieces = shiftInCalls(64);
        const std::size_t common = std::min(whole.size(), pieces.size());
        ASSERT_GT(common, 70000u) << semitones;
        for (std::size_t i = 0; i < common; ++i)
            ASSERT_EQ(whole[i], pieces[i]) << semitones << " at " << i;
    }
}

// A shift that moves while a tone plays: after the move the output settles on the new pitch.
TEST(SoundTouchPitchShifter, PitchFollowsAShiftThatMoves) {
    SoundTouchPitchShifter shifter(kSampleRate);
    const auto input = sine(220.0, kSampleRate, static_cast<std::size_t>(2.0 * kSampleRate));
    std::vector<float> output;
    std::vector<float> block(kBlock);
    std::size_t afterMove = 0;
    for (std::size_t start = 0; start + kBlock <= input.size(); start += kBlock) {
        const bool moved = start >= input.size() / 2;
        if (moved && afterMove == 0)
            afterMove = output.size();
        const auto written = shifter.process(input.data() + start, block.data(), moved ? 7.0f : -3.0f, kBlock);
        output.insert(output.end(), block.begin(), block.begin() + written);
    }
    const std::vector<float> before(output.begin() + static_cast<std::ptrdiff_t>(afterMove) - 22050,
                                    output.begin() + static_cast<std::ptrdiff_t>(afterMove));
    const std::vector<float> after(output.end() - 22050, output.end());
    EXPECT_NEAR(dominantFrequency(before, kSampleRate, 100.0, 600.0), 220.0 * std::pow(2.0, -3.0 / 12.0), 3.0);
    EXPECT_NEAR(dominantFrequency(after, kSampleRate, 100.0, 600.0), 220.0 * std::pow(2.0, 7.0 / 12.0), 3.0);
}

}  // namespace soundtouch_pitch_shifter_test
