#include "kestrane/audioagent/StreamPipeline.hpp"

#include "ScriptedProcessor.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace kestrane::audioagent {
namespace stream_pipeline_test {

using test::Block;
using test::ScriptedProcessor;

TEST(StreamPipeline, AFailingEngineCallSilencesTheWholeBlockAndStopsTheBlocksWork) {
    const std::vector<std::pair<ScriptedProcessor::Call, int>> cases{{ScriptedProcessor::Call::Process, 1},
                                                                     {ScriptedProcessor::Call::Streaming, 2},
                                                                     {ScriptedProcessor::Call::Monitor, 3}};
    for (const auto& [failing, callsMade] : cases) {
        ScriptedProcessor processor;
        processor.failing = failing;
        AudioThreadLog log;
        StreamPipeline pipeline(processor, log, 2, 256);
        Block input(2, 256, 0.5f);
        Block output(3, 256, 9.0f);
        inputToVADAudioStreamCallback(pipeline, input.pointers.data(), output.pointers.data(), 3, 256);
        EXPECT_EQ(processor.calls, callsMade);
        for (const auto& channel : output.samples) {
            EXPECT_EQ(channel, std::vector<float>(256, 0.0f));
        }
        Block monitor(2, 256, 9.0f);
        pipeline.playMonitorBlock(monitor.pointers.data(), 2, 256);
        EXPECT_EQ(monitor.samples[0], std::vector<float>(256, 0.0f));  // nothing was queued
    }
}

TEST(StreamPipeline, AGoodBlockReachesBothOutputsAndSilencesChannelsItDoesNotWrite) {
    ScriptedProcessor processor;
    AudioThreadLog log;
    StreamPipeline pipeline(processor, log, 1, 256);
    Block input(1, 256, 0.25f);
    Block output(2, 256, 9.0f);
    inputToVADAudioStreamCallback(pipeline, input.pointers.data(), output.pointers.data(), 2, 256);
    EXPECT_EQ(output.samples[0], std::vector<float>(256, 0.25f));
    EXPECT_EQ(output.samples[1], std::vector<float>(256, 0.0f));

    Block monitor(2, 256, 9.0f);  // a mono voice feeds both monitor channels
    pipeline.playMonitorBlock(monitor.pointers.data(), 2, 256);
    EXPECT_EQ(monitor.samples[0], std::vector<float>(256, 0.25f));
    EXPECT_EQ(monitor.samples[1], std::vector<float>(256, 0.25f));
}

void captureBlocks(StreamPipeline& pipeline, int count) {
    Block input(pipeline.channels(), 256, 0.5f);
    Block output(pipeline.channels(), 256, 0.0f);
    for (int block = 0; block < count; ++block) {
        inputToVADAudioStreamCallback(pipeline, input.pointers.data(), output.pointers.data(), pipeline.channels(),
                                      256);
    }
}

// Plays monitor blocks until one comes out silent; answers the frames of voice played.
std::size_t playQueuedMonitor(StreamPipeline& pipeline) {
    std::size_t played = 0;
    Block monitor(pipeline.channels(), 256, 0.0f);
    for (pipeline.playMonitorBlock(monitor.pointers.data(), pipeline.channels(), 256); monitor.samples[0][255] != 0.0f;
         pipeline.playMonitorBlock(monitor.pointers.data(), pipeline.channels(), 256)) {
        played += 256;
    }
    return played;
}

// Whatever piled up while the monitor was held up (or ran on a slower clock) is cut back, so the user's
// own voice never stays far behind.
TEST(StreamPipeline, AMonitorThatFallsBehindIsCutBackToTwoBlocks) {
    ScriptedProcessor processor;
    AudioThreadLog log;
    StreamPipeline pipeline(processor, log, 1, 256);
    for (const int behind : {3, 5, 100}) {
        captureBlocks(pipeline, behind);
        EXPECT_EQ(playQueuedMonitor(pipeline), (behind == 3 ? 3u : 2u) * 256u) << behind;
    }
}

}  // namespace stream_pipeline_test
}  // namespace kestrane::audioagent
