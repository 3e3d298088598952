/*
 * Checks a tube that cuts audio into overlapping frames, hands each frame's spectrum to its
 * enabled children and adds the results back together. Audio is processed in place and comes out
 * one frame length late, so the tests compare the output with a delayed, scaled and clamped copy
 * of the input. A child that records its calls shows which arguments the tube passes. Other tests
 * cover the limits on frame size and overlap, the choice of transform, stereo handling and frame
 * changes while samples are still held inside the tube.
 */
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include "ChainTestNodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

using kestrane::core::nodes::FAudioNodeFFT;
using kestrane::core::nodes::FAudioNodeTubeFFT;
namespace names = kestrane::core::nodes::names;

namespace spectral_tube_test {

// The slow second sine adds up to 0.3 of the amplitude, so the peak can reach 1.3 times
// `amplitude`: 0.5 stays below 1, while 0.9 can reach 1.17 and be clamped.
std::vector<float> tone(std::size_t frames, float amplitude, double step) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] =
            amplitude * static_cast<float>(std::sin(step * static_cast<double>(i)) + 0.3 * std::sin(0.011 * i));
    }
    return samples;
}

// Feeds the signal through processMono in blocks of blockFrames.
std::vector<float> runMono(FAudioNodeTubeFFT& tube, std::vector<float> samples, std::size_t blockFrames) {
    // The samples were passed by value, so the caller's input stays intact for comparison. The
    // last block is cut to what is left: 6000 frames in blocks of 256 end with one of 112.
    for (std::size_t start = 0; start < samples.size(); start += blockFrames) {
        tube.processMono(samples.data() + start, std::min(blockFrames, samples.size() - start));
    }
    return samples;
}

void expectDelayedGain(const std::vector<float>& input, const std::vector<float>& output, std::size_t delay, float gain,
                       float tolerance) {
    ASSERT_EQ(input.size(), output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        // The first `delay` frames must be silent. The clamp comes after the gain, as the tube
        // limits its finished output and not its input.
        const float expected = i < delay ? 0.0f : std::clamp(gain * input[i - delay], -1.0f, 1.0f);
        ASSERT_NEAR(output[i], expected, tolerance) << "frame " << i;
    }
}

// Scales every bin it is handed and notes how it was called.
class SpectrumScaler : public FAudioNodeFFT {
public:
    explicit SpectrumScaler(float scale) : scale_(scale) {}

    void processSpectrum(float* spectrum, std::size_t blockFrames, int fftSize, int overlap,
                         bool full) noexcept override {
        // A bin is two floats. The half spectrum of 256 points has 129 bins, or 258 floats; a full
        // one of 16 points has 16 bins, or 32 floats. Writing a full spectrum's length into a half
        // one would run past its end.
        const int bins = full ? fftSize : fftSize / 2 + 1;
        for (int i = 0; i < 2 * bins; ++i) {
            spectrum[i] *= scale_;
        }
        lastBlockFrames = blockFrames;
        lastFftSize = fftSize;
        lastOverlap = overlap;
        lastFull = full;
        ++calls;
    }

    std::size_t lastBlockFrames = 0;
    int lastFftSize = 0;
    int lastOverlap = 0;
    bool lastFull = false;
    int calls = 0;

private:
    float scale_;
};

TEST(SpectralTube, IdentityAndDefaults) {
    FAudioNodeTubeFFT tube;
    EXPECT_EQ(tube.getTypeName(), "FAudioNodeTubeFFT");
    EXPECT_EQ(tube.getVersion(), "1.0.0");
    EXPECT_EQ(tube.getFftSize(), 1024);
    EXPECT_EQ(tube.getOverlap(), 4);
    EXPECT_TRUE(tube.isMono());
    EXPECT_EQ(tube.getParameterId(names::spectralOverlap), 2);
    EXPECT_EQ(tube.getParameterId(names::spectralFftSize), 3);
    EXPECT_EQ(tube.getParameterId("mono"), 100);
    EXPECT_EQ(tube.getParameterId("unknown"), -1);
    // An id the tube does not know is answered with -1; a known one is answered with the id
    // itself, even if the value had to be adjusted.
    EXPECT_EQ(tube.setParameter(7, 1.0f), -1);
}

TEST(SpectralTube, RefusesNodesThatAreNotSpectral) {
    FAudioNodeTubeFFT tube;
    AffineNode plain(1.0f, 0.0f);
    EXPECT_THROW(tube.addChild(&plain, -1), kestrane::exceptions::AudioGraphException);
}

// With no children the frames add up to the input from overlap 4 on. A sample enters at the FIFO offset
// N - hop and leaves with the frame after the one that took it, so the output is late by one whole frame length.
TEST(SpectralTube, EmptyChainPassesTheDelayedInput) {
    struct Case {
        int fftSize;
        int overlap;
    };
    // The hop is the frame size divided by the overlap, here from 256 samples for 1024 / 4 down to
    // 2 for 8 / 4. Sizes below 32 use the built-in transform, so both transforms have to meet the
    // same tolerance.
    for (const Case& c :
         {Case{1024, 4}, Case{2048, 8}, Case{1024, 16}, Case{512, 32}, Case{64, 4}, Case{16, 4}, Case{8, 4}}) {
        FAudioNodeTubeFFT tube;
        tube.setParameter(FAudioNodeTubeFFT::fftSizeId, static_cast<float>(c.fftSize));
        tube.setParameter(FAudioNodeTubeFFT::overlapId, static_cast<float>(c.overlap));
        ASSERT_EQ(tube.usesBuiltInFft(), c.fftSize < 32);
        const std::vector<float> input = tone(6000, 0.5f, 0.05);
        const std::vector<float> output = runMono(tube, input, 256);
        SCOPED_TRACE(c.fftSize);
        SCOPED_TRACE(c.overlap);
        expectDelayedGain(input, output, c.fftSize, 1.0f, 2e-4f);
    }
}

// Two frames per frame length leave the squared windows adding up to between half and all of their mean:
// the empty chain's gain ripples between 2/3 and 4/3 over each hop, around 1.
TEST(SpectralTube, OverlapTwoRipplesAroundUnity) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::overlapId, 2.0f);
    const std::vector<float> input(8192, 0.5f);
    const std::vector<float> output = runMono(tube, input, 256);
    // The first 2048 frames are skipped: 1024 of them are the delay, and the rest lets the
    // overlapping frames fill up. With a constant input of 0.5 the extremes are 1/3 and 2/3, well
    // below the clamp at 1.
    const auto [lowest, highest] = std::minmax_element(output.begin() + 2048, output.end());
    EXPECT_NEAR(*lowest, 0.5f * 2.0f / 3.0f, 1e-3f);
    EXPECT_NEAR(*highest, 0.5f * 4.0f / 3.0f, 1e-3f);
}

TEST(SpectralTube, FramesWithoutAHopGiveSilence) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, 8.0f);
    // 8 / 32 is 0 in whole numbers, so there is no distance to advance between frames. The tube
    // must survive this combination and return zeros.
    tube.setParameter(FAudioNodeTubeFFT::overlapId, 32.0f);
    const std::vector<float> output = runMono(tube, tone(1000, 0.5f, 0.05), 256);
    EXPECT_EQ(output, std::vector<float>(1000, 0.0f));
}

TEST(SpectralTube, OutputIsClampedToUnity) {
    FAudioNodeTubeFFT tube;
    // Around frame 79 the input is about 0.9 * 1.23 = 1.11, so 1024 frames later the output must
    // be exactly at the limit, within the tolerance.
    const std::vector<float> input = tone(4000, 0.9f, 0.02);
    expectDelayedGain(input, runMono(tube, input, 256), 1024, 1.0f, 2e-4f);
}

// Blocks longer than any fixed array of the chain (the engine allows 4096 frames) give the same output
// as short blocks.
TEST(SpectralTube, BlockLengthDoesNotChangeTheOutput) {
    const std::vector<float> input = tone(3 * 4096, 0.4f, 0.03);
    FAudioNodeTubeFFT shortBlocks;
    FAudioNodeTubeFFT longBlocks;
    FAudioNodeTubeFFT oddBlocks;
    const std::vector<float> expected = runMono(shortBlocks, input, 256);
    // The comparison is exact, without a tolerance: frames have to start at the same samples
    // however the input is divided, so that the arithmetic is identical.
    EXPECT_EQ(runMono(longBlocks, input, 4096), expected);
    // Blocks of 4097, 4097 and 4094 frames, which do not line up with the hop of 256.
    EXPECT_EQ(runMono(oddBlocks, input, 4097), expected);
}

TEST(SpectralTube, FftSizeSnapsToAPowerOfTwoAndPicksTheTransform) {
    struct Case {
        float value;
        int size;
        bool builtIn;
    };
    // One tube goes through the cases in order, so switching between the two transforms in both
    // directions is covered as well. 1000 goes up to 1024 and 700 down to 512; results stay within
    // 8 to 2048.
    FAudioNodeTubeFFT tube;
    for (const Case& c : {Case{1000.0f, 1024, false}, Case{700.0f, 512, false}, Case{3.0f, 8, true},
                          Case{4096.0f, 2048, false}, Case{16.0f, 16, true}, Case{1024.0f, 1024, false},
                          Case{0.0f, 8, true}, Case{-3.0f, 8, true}, Case{32.0f, 32, false}}) {
        EXPECT_EQ(tube.setParameter(FAudioNodeTubeFFT::fftSizeId, c.value), FAudioNodeTubeFFT::fftSizeId);
        EXPECT_EQ(tube.getFftSize(), c.size) << c.value;
        EXPECT_EQ(tube.usesBuiltInFft(), c.builtIn) << c.value;
    }
}

TEST(SpectralTube, OverlapIsTruncatedAndLimited) {
    FAudioNodeTubeFFT tube;
    struct Case {
        float value;
        int overlap;
    };
    // The value is cut to a whole number and kept within 2 to 32. Converting NaN to an integer is
    // undefined in C++, so it has to be caught before the cast; it ends at the lower limit.
    for (const Case& c : {Case{1.0f, 2}, Case{40.0f, 32}, Case{5.7f, 5}, Case{NAN, 2}}) {
        EXPECT_EQ(tube.setParameter(FAudioNodeTubeFFT::overlapId, c.value), FAudioNodeTubeFFT::overlapId);
        EXPECT_EQ(tube.getOverlap(), c.overlap) << c.value;
    }
}

TEST(SpectralTube, EnabledChildrenChangeTheSpectrumInTurn) {
    for (const int fftSize : {256, 16}) {
        FAudioNodeTubeFFT tube;
        tube.setParameter(FAudioNodeTubeFFT::fftSizeId, static_cast<float>(fftSize));
        auto* half = new SpectrumScaler(0.5f);
        auto* off = new SpectrumScaler(0.0f);
        // Switches the node off. Had it run, its factor of 0 would have silenced the output, so
        // the gain of 0.5 below proves that it was left out.
        off->setParameter(0, 0.0f);
        auto* unity = new SpectrumScaler(1.0f);
        tube.addChild(half, -1);
        tube.addChild(off, -1);
        tube.addChild(unity, -1);
        const std::vector<float> input = tone(2000, 0.5f, 0.07);
        const std::vector<float> output = runMono(tube, input, 200);
        SCOPED_TRACE(fftSize);
        expectDelayedGain(input, output, fftSize, 0.5f, 2e-4f);
        EXPECT_EQ(off->calls, 0);
        // Equal counts show that a disabled child in the middle does not stop the chain behind it.
        EXPECT_EQ(half->calls, unity->calls);
        EXPECT_GT(half->calls, 0);
        // The child is told the length of the audio block, not the hop, which is 64 or 4 here.
        // 2000 frames divide evenly by 200, so the last block is a full one.
        EXPECT_EQ(half->lastBlockFrames, 200u);
        EXPECT_EQ(half->lastFftSize, fftSize);
        EXPECT_EQ(half->lastOverlap, 4);
        EXPECT_EQ(half->lastFull, fftSize < 32);
    }
}

TEST(SpectralTube, StereoIsDownmixedUnlessMonoIsCleared) {
    const std::vector<float> leftInput = tone(3000, 0.4f, 0.05);
    const std::vector<float> rightInput = tone(3000, 0.2f, 0.13);

    FAudioNodeTubeFFT mixed;
    std::vector<float> left = leftInput;
    std::vector<float> right = rightInput;
    mixed.processStereo(left.data(), right.data(), left.size());
    // By default both channels carry the same processed mix, the mean of left and right.
    EXPECT_EQ(left, right);
    std::vector<float> mean(leftInput.size());
    for (std::size_t i = 0; i < mean.size(); ++i) {
        mean[i] = (leftInput[i] + rightInput[i]) * 0.5f;
    }
    expectDelayedGain(mean, left, 1024, 1.0f, 2e-4f);

    FAudioNodeTubeFFT separate;
    // Clears "mono". The two tones differ in pitch and level, so any leak between the channels, or
    // state shared by them, would break the comparisons below.
    separate.setParameter(100, 0.0f);
    left = leftInput;
    right = rightInput;
    separate.processStereo(left.data(), right.data(), left.size());
    expectDelayedGain(leftInput, left, 1024, 1.0f, 2e-4f);
    expectDelayedGain(rightInput, right, 1024, 1.0f, 2e-4f);
}

// A shorter frame keeps what the FIFOs hold, so a few frames mix old and new framing, but nothing of the
// longer frame lingers: silence after the change becomes silence.
TEST(SpectralTube, ShrinkingTheFrameLeavesNothingBehind) {
    FAudioNodeTubeFFT tube;
    runMono(tube, tone(5000, 0.5f, 0.05), 256);
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, 256.0f);
    const std::vector<float> output = runMono(tube, std::vector<float>(8192, 0.0f), 256);
    // 4096 frames are four of the old frame lengths. The check is for exactly 0, since even a tiny
    // remainder would mean that part of the longer frame is still being added in.
    for (std::size_t i = 4096; i < output.size(); ++i) {
        ASSERT_EQ(output[i], 0.0f) << i;
    }
}

TEST(SpectralTube, GrowingTheFrameAfterwardsWorksAsNew) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, 16.0f);
    runMono(tube, tone(1000, 0.5f, 0.05), 100);
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, 1024.0f);
    // The silence flushes what the 16-point frames left behind. Without it the first 1024 output
    // frames below would not be the zeros that expectDelayedGain demands.
    runMono(tube, std::vector<float>(4096, 0.0f), 256);
    const std::vector<float> input = tone(4096, 0.5f, 0.05);
    expectDelayedGain(input, runMono(tube, input, 256), 1024, 1.0f, 2e-4f);
}

}  // namespace spectral_tube_test
