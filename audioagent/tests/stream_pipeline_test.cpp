#include "kestrane/audioagent/StreamPipeline.hpp"

#include "ScriptedProcessor.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace kestrane::audioagent {
namespace {

using test::Block;
using test::ScriptedProcessor;

TEST(StreamPipeline, AFailingEngineCallSilencesTheWholeBlockAndStopsTheBlocksWork) {
    const std::vector<std::pair<ScriptedProcessor::Call, int>> cases{
        {ScriptedProcessor::Call::Process, 1}, {ScriptedProcessor::Call::Streaming, 2}, {ScriptedProcessor::Call::Monitor, 3}};
    for (const auto& [failing, callsMade] : cases) {
        ScriptedProcessor processor;
        processor.failing = failing;
        AudioThreadLog log;
        StreamPipeline pipeline(processor, log, 2, 48000, 48000, 256);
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
    StreamPipeline pipeline(processor, log, 1, 48000, 48000, 256);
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

TEST(StreamPipeline, MonitorAtAnotherRateGetsTheResampledAmount) {
    ScriptedProcessor processor;
    AudioThreadLog log;
    StreamPipeline pipeline(processor, log, 2, 44100, 48000, 256);
    constexpr int blocks = 6;
    for (int block = 0; block < blocks; ++block) {
        Block input(2, 256, 0.5f);
        Block output(2, 256, 0.0f);
        inputToVADAudioStreamCallback(pipeline, input.pointers.data(), output.pointers.data(), 2, 256);
    }
    // 6 blocks of 256 frames at 44.1 kHz are 1671 frames at 48 kHz, less what the resampler's filter still
    // holds.
    std::size_t played = 0;
    Block monitor(2, 256, 0.0f);
    for (;;) {
        pipeline.playMonitorBlock(monitor.pointers.data(), 2, 256);
        if (monitor.samples[0][255] == 0.0f) {
            break;
        }
        played += 256;
        EXPECT_NEAR(monitor.samples[1][255], 0.5f, 0.01f);
    }
    EXPECT_GT(played, 1671u - 512u);
    EXPECT_LE(played, 1671u);
}

TEST(StreamPipeline, AMonitorThatFallsBehindLagsAtMostEightBlocks) {
    ScriptedProcessor processor;
    AudioThreadLog log;
    StreamPipeline pipeline(processor, log, 1, 48000, 48000, 256);
    Block input(1, 256, 0.5f);
    Block output(1, 256, 0.0f);
    for (int block = 0; block < 100; ++block) {
        inputToVADAudioStreamCallback(pipeline, input.pointers.data(), output.pointers.data(), 1, 256);
    }
    std::size_t queued = 0;
    Block monitor(1, 256, 0.0f);
    for (pipeline.playMonitorBlock(monitor.pointers.data(), 1, 256); monitor.samples[0][0] != 0.0f;
         pipeline.playMonitorBlock(monitor.pointers.data(), 1, 256)) {
        queued += 256;
    }
    EXPECT_EQ(queued, 8u * 256u);
}

}  // namespace
}  // namespace kestrane::audioagent
