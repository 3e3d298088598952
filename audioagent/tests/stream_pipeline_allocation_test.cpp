#include "kestrane/audioagent/StreamPipeline.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include "ScriptedProcessor.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace kestrane::audioagent {
namespace stream_pipeline_allocation_test {

using test::Block;
using test::ScriptedProcessor;

TEST(StreamPipeline, CallbacksAllocateNothingWhetherTheEngineSucceedsOrFails) {
    ScriptedProcessor processor;
    AudioThreadLog log(std::chrono::hours(1));
    StreamPipeline pipeline(processor, log, 2, 256);
    Block input(2, 256, 0.5f);
    Block output(2, 256, 0.0f);
    Block monitor(2, 256, 0.0f);
    const auto runBlocks = [&] {
        for (int block = 0; block < 50; ++block) {
            processor.failing = block % 2 == 0 ? ScriptedProcessor::Call::Streaming : ScriptedProcessor::Call::None;
            inputToVADAudioStreamCallback(pipeline, input.pointers.data(), output.pointers.data(), 2, 256);
            pipeline.playMonitorBlock(monitor.pointers.data(), 2, 256);
        }
    };
    runBlocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the log's writer has written the first failure
    EXPECT_EQ(testing::allocationsDuring(runBlocks), 0u);
}

}  // namespace stream_pipeline_allocation_test
}  // namespace kestrane::audioagent
