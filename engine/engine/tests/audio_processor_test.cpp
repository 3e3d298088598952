/*
 * Drives whole buffers through an AudioEngine and checks what the processor does around the voice
 * graph: splitting into blocks, limiting the input, rejecting channel counts, and choosing between
 * silence and the untouched input. Probe nodes installed as the graph's root record what reaches
 * them. Settings are made first and then a block is processed, since a requested block size is
 * taken over only while processing.
 */
#include "kestrane/engine/AudioEngine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio_processor_test {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEngine;
using kestrane::core::AudioGraph;
using kestrane::core::AudioProcessor;

// Logs every chunk it processes and every block size it is given; on its first chunk it asks the
// processor for a smaller block size, as a settings parameter does in the middle of a graph cycle.
class BlockSizeProbe : public kestrane::core::nodes::FAudioNode {
public:
    explicit BlockSizeProbe(AudioProcessor& processor) : processor_(processor) {}

    void processMono(float*, std::size_t frames) noexcept override {
        events.push_back("process " + std::to_string(frames));
        // The event was pushed just above, so a size of 1 means this is the first chunk. Later
        // chunks make no request, which keeps the expected log finite and in a fixed order.
        if (events.size() == 1) {
            processor_.setBlockSize(64);
        }
    }
    void setBlockSize(std::size_t frames) override { events.push_back("size " + std::to_string(frames)); }

    std::vector<std::string> events;

private:
    AudioProcessor& processor_;
};

// Processes the samples in place, so callers read the result from the same vector. Only channel 0
// gets a pointer: any other channel count suits just the tests that expect a throw before the
// samples are read.
void processBlock(AudioEngine& engine, std::vector<float>& samples, std::uint8_t channels = 1) {
    AudioBuffer buffer;
    buffer.channelCount = channels;
    buffer.frameCount = static_cast<std::uint32_t>(samples.size());
    buffer.channels[0] = samples.data();
    engine.processor().processBuffer(buffer, &engine);
}

TEST(AudioProcessor, ASmallerBlockSizeTakesEffectOnlyBetweenGraphCycles) {
    AudioEngine engine;
    auto graph = std::make_unique<AudioGraph>();
    auto probe = std::make_unique<BlockSizeProbe>(engine.processor());
    // The graph takes ownership of the probe, so this plain pointer is the only way left to read
    // its log. It stays valid while the engine keeps the graph installed.
    BlockSizeProbe* node = probe.get();
    graph->setRoot(std::move(probe));
    engine.loader().replaceGraph(std::move(graph));

    std::vector<float> block(256, 0.1f);
    processBlock(engine, block);
    EXPECT_EQ(engine.processor().getBlockSize(), 256u);  // the cycle that asked ran to its end at the old size
    processBlock(engine, block);
    EXPECT_EQ(engine.processor().getBlockSize(), 64u);
    // The second buffer of 256 frames starts with the pending size being applied, and then runs as
    // 256 / 64 = 4 chunks. One "size 64" entry shows that the node is told once, before the first
    // smaller chunk.
    EXPECT_EQ(node->events, (std::vector<std::string>{"process 256", "size 64", "process 64", "process 64",
                                                      "process 64", "process 64"}));
}

TEST(AudioProcessor, BlockSizeRequestsAreClamped) {
    AudioEngine engine;
    std::vector<float> block(32, 0.0f);
    // 5000 is cut to 4096, 8 is raised to 32, and 512 lies inside the range and is kept. The block
    // has to be processed before reading the size back, because the request alone does not change
    // it.
    for (const auto& [requested, stored] : {std::pair<std::size_t, std::size_t>{5000, 4096}, {8, 32}, {512, 512}}) {
        engine.processor().setBlockSize(requested);
        processBlock(engine, block);
        EXPECT_EQ(engine.processor().getBlockSize(), stored) << requested;
    }
}

TEST(AudioProcessor, UnsupportedChannelCountsThrowBeforeAnyStageRuns) {
    AudioEngine engine;
    engine.gain(AudioEngine::Gain::input).enabled = true;
    engine.gain(AudioEngine::Gain::input).setGain(0.5f);
    std::vector<float> block(16, 1.0f);
    for (std::uint8_t channels : {0, 3}) {
        // A plain try block is used so that the message can be compared too, including the channel
        // count it ends with.
        try {
            processBlock(engine, block, channels);
            ADD_FAILURE() << "no exception for " << int(channels);
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "AudioProcessor::processBuffer => unable to record input voice for " +
                                                     std::to_string(channels) + " channels");
        }
    }
    // The input gain of 0.5 is switched on, so samples still at 1.0 prove that the throw came
    // before the gain stage; otherwise they would be 0.5.
    EXPECT_EQ(block, std::vector<float>(16, 1.0f));
}

// Keeps what the voice graph was handed.
class InputProbe : public kestrane::core::nodes::FAudioNode {
public:
    // Each call replaces what was seen before, so only the last chunk is kept. That is enough for
    // a block of eight samples, which arrives as one chunk.
    void processMono(float* samples, std::size_t frames) noexcept override { seen.assign(samples, samples + frames); }
    std::vector<float> seen;
};

TEST(AudioProcessor, NodesSeeNoNonFiniteSampleAndNoAbsurdLevel) {
    AudioEngine engine;
    auto graph = std::make_unique<AudioGraph>();
    auto probe = std::make_unique<InputProbe>();
    InputProbe* node = probe.get();
    graph->setRoot(std::move(probe));
    engine.loader().replaceGraph(std::move(graph));

    constexpr float inf = std::numeric_limits<float>::infinity();
    // NaN and both infinities become 0 and are not clamped, while finite values are clamped with
    // their sign kept. As 4.5 is cut and 3.5 passes, the pair also pins the ceiling between those
    // two levels.
    std::vector<float> block{std::nanf(""), inf, -inf, 1e30f, -1e30f, 4.5f, 3.5f, -0.25f};
    processBlock(engine, block);
    const float ceiling = AudioProcessor::inputCeiling;
    EXPECT_EQ(node->seen, (std::vector<float>{0.0f, 0.0f, 0.0f, ceiling, -ceiling, ceiling, 3.5f, -0.25f}));
}

// A block that finds the chosen voice held by another thread (the update applying edits, a control thread
// reading the graph) gives silence, never the raw microphone; with bypass on, or with no voice installed,
// the microphone passes as always. The voice here leaves its input as it is, so only the processor decides.
TEST(AudioProcessor, ABlockWhoseVoiceAnotherThreadHoldsIsSilentUnlessBypassedOrVoiceless) {
    struct Case {
        const char* name;
        bool voiceInstalled;
        bool bypass;
        float heard;
    };
    for (const Case& c :
         {Case{"voice held elsewhere", true, false, 0.0f}, Case{"voice held elsewhere, bypass on", true, true, 0.5f},
          Case{"no voice", false, false, 0.5f}}) {
        SCOPED_TRACE(c.name);
        AudioEngine engine;
        if (c.voiceInstalled) {
            auto graph = std::make_unique<AudioGraph>();
            graph->setRoot(std::make_unique<InputProbe>());
            engine.loader().replaceGraph(std::move(graph));
        }
        engine.processor().setBypass(c.bypass);
        // Taking the graph here makes the processor find it unavailable, as if another thread held
        // it, without starting one. It is given back only after the block has been processed.
        AudioGraph* held = engine.loader().takeHandOverGraph();
        std::vector<float> block(256, 0.5f);
        processBlock(engine, block);
        engine.loader().returnHandOverGraph(held);
        EXPECT_EQ(block, std::vector<float>(256, c.heard));
    }
}

// Mute and stop differ: a muted processor overwrites the buffer with zeros, a stopped one does not
// write to it. Mute is still on in the second half, so the surviving 1.0 samples also show that
// stopping takes precedence.
TEST(AudioProcessor, AStoppedProcessorLeavesBuffersUntouched) {
    AudioEngine engine;
    engine.processor().setMuted(true);
    std::vector<float> block(16, 1.0f);
    processBlock(engine, block);
    EXPECT_EQ(block, std::vector<float>(16, 0.0f));
    engine.processor().stop();
    EXPECT_EQ(engine.processor().getRunState(), AudioProcessor::Stopped);
    block.assign(16, 1.0f);
    processBlock(engine, block);
    EXPECT_EQ(block, std::vector<float>(16, 1.0f));
}

// The gains start switched off and at 1.0, so enabling one without setting a level changes
// nothing.
TEST(AudioEngine, StartsWithItsDefaults) {
    AudioEngine engine;
    for (auto which : {AudioEngine::Gain::input, AudioEngine::Gain::monitor, AudioEngine::Gain::streaming,
                       AudioEngine::Gain::voiceChanger}) {
        EXPECT_FALSE(engine.gain(which).enabled.load());
        EXPECT_EQ(engine.gain(which).gain.load(), 1.0f);
    }
    EXPECT_TRUE(engine.getContentPath().empty());
    EXPECT_FALSE(engine.feedbackMonitor().isEnabled());
    EXPECT_EQ(engine.voiceLibrary().getGraphCount(), 0u);
    EXPECT_EQ(engine.processor().getSampleRate(), 44100.0f);
    EXPECT_EQ(engine.processor().getBlockSize(), 256u);
}

}  // namespace audio_processor_test
