/*
 * Drives a 48 kHz denoiser node block by block and checks its delay, its parameter handling and
 * its effect on noisy speech. The node works in place on whatever block size it is given, while
 * the denoiser takes frames of a fixed size, so queues stand between the two and hold audio back.
 * The parameterised cases pin that hold for block sizes below, at and above one frame. The other
 * tests use blocks of 256 or no audio at all.
 */
#include "kestrane/nodes/dynamics/VAudioNodeRnnoise.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"
#include "kestrane/testing/SynthesisedSignals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace denoiser_node_test {

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::VAudioNodeRnnoise;
using kestrane::dsp::testing::rms;

NodeConstructorContext contextFor(float rate, std::size_t blockSize) {
    NodeConstructorContext context;
    context.sampleRate = rate;
    context.maxBlockSize = blockSize;
    return context;
}

// silentBlocks counts the leading blocks that must be exactly zero. latency is compared with
// getLatency() alone, while the lag test works out its own figure from blockSize.
struct LatencyCase {
    std::size_t blockSize;
    std::size_t silentBlocks;
    std::size_t latency;
};

class DenoiserLatency : public testing::TestWithParam<LatencyCase> {};

TEST_P(DenoiserLatency, SilentWhileTheQueuesFill) {
    const LatencyCase c = GetParam();
    VAudioNodeRnnoise node(contextFor(48000.0f, c.blockSize));
    EXPECT_EQ(node.getLatency(), c.latency);
    std::vector<float> block(c.blockSize);
    double lastLevel = 0.0;
    // The queues hold the first blocks back; the denoiser's own overlap adds a frame or two after that.
    const std::size_t blocks = c.silentBlocks + 3 * VAudioNodeRnnoise::frameSize / c.blockSize + 2;
    // With 256-sample blocks and 480-sample frames this runs 2 + 1440 / 256 + 2 = 9 blocks, so the
    // last one lies past the hold and must carry sound.
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < c.blockSize; ++i) {
            // The phase runs on across blocks, so the input has no jumps at their edges and
            // silence at the output is the node's doing.
            block[i] = 0.5f * std::sin(0.1f * static_cast<float>(b * c.blockSize + i));
        }
        node.processMono(block.data(), block.size());
        lastLevel = rms(block.data(), block.size());
        if (b < c.silentBlocks) {
            EXPECT_EQ(lastLevel, 0.0) << "block " << b;
        }
    }
    EXPECT_GT(lastLevel, 0.1);
}

// Speech comes out later by the queues' hold (the smallest whole number of blocks that holds a frame) plus
// one frame of the denoiser's own overlap.
TEST_P(DenoiserLatency, SpeechLagsByTheHoldAndOneFrame) {
    const LatencyCase c = GetParam();
    constexpr int rate = 48000;
    // Static, so the phrase is synthesised once per process and shared by the block sizes; each
    // case works on its own copy.
    static const std::vector<float> speech = kestrane::testing::spokenPhrase("Five quick questions", rate, 0.2, 0.2);
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox are needed";
    VAudioNodeRnnoise node(contextFor(static_cast<float>(rate), c.blockSize));
    std::vector<float> out = speech;
    // A tail shorter than one block stays as unprocessed speech.
    for (std::size_t start = 0; start + c.blockSize <= out.size(); start += c.blockSize) {
        node.processMono(out.data() + start, c.blockSize);
    }
    const std::size_t frame = VAudioNodeRnnoise::frameSize;
    // Rounds the frame up to whole blocks: 256 gives 512, 100 gives 500, 1024 gives 1024. With the
    // extra frame of 480 the expected lags are 992, 980 and 1504 samples.
    const std::size_t hold = (frame + c.blockSize - 1) / c.blockSize * c.blockSize;
    EXPECT_EQ(kestrane::dsp::testing::measuredLag(speech, out, 3000), hold + frame);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, DenoiserLatency,
                         testing::Values(LatencyCase{256, 2, 512}, LatencyCase{480, 1, 480}, LatencyCase{1024, 1, 480},
                                         LatencyCase{100, 4, 500}));

// Model value 9 ends on "sh", and 0 gives the same "orig" as 1. Even the unknown id 42 answers 0,
// so the return value does not tell whether a set had an effect.
TEST(DenoiserNode, ModelChoicesKeepTheirNamesAndEverySetAnswersZero) {
    VAudioNodeRnnoise node(contextFor(48000.0f, 256));
    EXPECT_EQ(node.getModelName(), "cb");
    EXPECT_EQ(node.setParameter(VAudioNodeRnnoise::modelId, 1.0f), 0);
    EXPECT_EQ(node.getModelName(), "orig");
    node.setParameter(VAudioNodeRnnoise::modelId, 9.0f);
    EXPECT_EQ(node.getModelName(), "sh");
    node.setParameter(VAudioNodeRnnoise::modelId, 0.0f);
    EXPECT_EQ(node.getModelName(), "orig");
    EXPECT_EQ(node.setParameter(VAudioNodeRnnoise::attenuationId, 0.0f), 0);
    EXPECT_FLOAT_EQ(node.getAttenuationFactor(), 1.0f);
    EXPECT_EQ(node.setParameter(42, 1.0f), 0);
    EXPECT_EQ(node.setParameter(0, 0.0f), 0);
    EXPECT_FALSE(node.isEnabled());
}

// Speech after a second of pink noise alone: the level of the speech stretch over that of the noise-only
// stretch, before and after the node.
TEST(DenoiserNode, ImprovesTheSignalToNoiseRatioOfNoisySpeech) {
    constexpr int rate = 48000;
    const std::vector<float> speech =
        kestrane::testing::spokenPhrase("The quick brown fox jumps over the lazy dog", rate, 1.5, 0.0);
    const std::vector<float> noise =
        kestrane::testing::pinkNoise(static_cast<double>(speech.size()) / rate, rate, 0.05);
    // Checked before the index arithmetic: more than 96000 samples keep speechLength from wrapping
    // below zero, and the noise has to cover every speech sample.
    ASSERT_GT(speech.size(), static_cast<std::size_t>(2 * rate)) << "espeak-ng and sox are needed";
    ASSERT_GE(noise.size(), speech.size());
    std::vector<float> noisy(speech.size());
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        noisy[i] = speech[i] + noise[i];
    }
    std::vector<float> out = noisy;
    VAudioNodeRnnoise node(contextFor(static_cast<float>(rate), 256));
    for (std::size_t start = 0; start + 256 <= out.size(); start += 256) {
        node.processMono(out.data() + start, 256);
    }
    const std::size_t noiseFrom = rate / 2;  // the denoiser has learnt the noise by then
    // 0.75 s starting at 0.5 s ends at 1.25 s, clear of the speech that follows the 1.5 s lead.
    const std::size_t noiseLength = rate * 3 / 4;
    const std::size_t speechFrom = rate * 3 / 2 + 512;
    // Leaves out the last 256 samples, which may include a tail the block loop did not process.
    const std::size_t speechLength = out.size() - speechFrom - 256;
    const auto ratioDb = [&](const std::vector<float>& signal) {
        return 20.0 *
               std::log10(rms(signal.data() + speechFrom, speechLength) / rms(signal.data() + noiseFrom, noiseLength));
    };
    const double before = ratioDb(noisy);
    const double after = ratioDb(out);
    RecordProperty("snr_before_db", std::to_string(before));
    RecordProperty("snr_after_db", std::to_string(after));
    // 6 dB is about a doubling of the amplitude ratio.
    EXPECT_GT(after - before, 6.0) << "before " << before << " dB, after " << after << " dB";
}

}  // namespace denoiser_node_test
