/*
 * Plays the audio thread's part by hand against ToyConsumerProducer, whose worker takes frames
 * from the input ring. process() queues a block and returns how many samples came back, and
 * enqueueCommand() hands work to the worker. The context's counters show what the worker did.
 * awaitWorker keeps the two sides in step by watching the input ring, and stop() ends the worker,
 * so final counts are read after it. Most of the tests pick a window and hop of 64 samples so that
 * queued input converts to whole frames by simple division.
 */
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/testing/AiToyVoice.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace kestrane::ai;
using namespace kestrane::ai::testing;
using namespace std::chrono_literals;

// Waits (up to a few seconds) until the worker has taken every frame the queued input allows.
void awaitWorker(ToyConsumerProducer& processor, std::size_t required) {
    // When time runs out the function just returns without failing; the caller's own expectations
    // then report the problem. Returning early means only that fewer than required samples are
    // queued, so tests that count frames call stop() first.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (processor.getMutableContext().audioRing().input().size() >= required &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50us);
    }
}

// Linux lists one directory per thread of the process under /proc/self/task, the calling thread
// included, so differences between two counts matter here and not the counts themselves.
std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{}));
}

TEST(ConsumerProducer, ASineThroughTheWorkerComesBackAsTheSameSine) {
    ToyConsumerProducer processor(ToySettings{}, false);
    processor.start();
    const std::vector<float> input = sine(1000, 48000, 48000);
    std::vector<float> output;
    for (std::size_t at = 0; at + 256 <= input.size(); at += 256) {
        std::vector<float> block(input.begin() + at, input.begin() + at + 256);
        // Blocks for which the worker had nothing ready yet are left out, so the collected output
        // holds delivered sound only and can be compared with a continuous sine.
        if (processor.process(block.data(), block.size()) == 256) {
            output.insert(output.end(), block.begin(), block.end());
        }
        // The loop feeds blocks faster than real time; waiting here lets the worker catch up, or
        // later blocks would come back short and leave gaps in the sine.
        awaitWorker(processor, 480);
    }
    processor.stop();
    expectTheInputSine(output);
}

TEST(ConsumerProducer, StartAndStopAreIdempotentAndTheProcessorRestarts) {
    ToyConsumerProducer processor(ToySettings{.engineRate = 24000, .window = 64, .hop = 64}, false);
    std::thread([] {}).join();  // a sanitizer starts its helper thread with the process's first thread
    // Taken before start(), so before + 1 after two starts means that the second one added no
    // thread.
    const std::size_t before = threadCount();
    std::vector<float> block(64, 0.5f);
    EXPECT_EQ(processor.process(block.data(), 64), 0u) << "before start input is only queued";
    processor.start();
    processor.start();
    EXPECT_EQ(threadCount(), before + 1);
    processor.stop();
    processor.stop();
    EXPECT_EQ(threadCount(), before);
    processor.start();
    // The 64 samples queued before start() are exactly one window. Once they have left the input
    // ring, the next process() call can hand back that frame's 64 samples while queueing its own.
    awaitWorker(processor, 64);
    EXPECT_EQ(processor.process(block.data(), 64), 64u) << "the input queued before start is served after it";
    processor.stop();
    EXPECT_EQ(threadCount(), before);
}

TEST(ConsumerProducer, CommandsRunOnTheWorkerJustBeforeAFrame) {
    ToyConsumerProducer processor(ToySettings{.engineRate = 24000, .window = 64, .hop = 64}, false);
    processor.start();
    // -1 means that the command has not run; 0 is the frame count it should see. The value is
    // atomic because it is read below while the worker is running, whereas ranOn is read only
    // after stop().
    std::atomic<int> framesWhenRun{-1};
    std::thread::id ranOn;
    ToyContext& context = processor.getMutableContext();
    ASSERT_TRUE(processor.enqueueCommand([&] {
        framesWhenRun = context.frames.load();
        ranOn = std::this_thread::get_id();
    }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(framesWhenRun.load(), -1) << "no input, no frame, no command";
    std::vector<float> block(64, 0.5f);
    processor.process(block.data(), 64);
    awaitWorker(processor, 64);
    processor.stop();
    EXPECT_EQ(framesWhenRun.load(), 0) << "ran before the first frame";
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(context.frames.load(), 1);
}

TEST(ConsumerProducer, TheCommandQueueHolds512) {
    ToyConsumerProducer processor(ToySettings{}, false);
    // The worker is never started, so nothing drains the queue: 512 commands fit and the next one
    // is refused with false.
    for (int i = 0; i < 512; ++i) {
        ASSERT_TRUE(processor.enqueueCommand([] {}));
    }
    EXPECT_FALSE(processor.enqueueCommand([] {}));
}

TEST(ConsumerProducer, WarmUpRunsOneFrameAndLeavesTheRingsEmpty) {
    // The second argument asks for the warm-up, which is over when the constructor returns: the
    // counters are already 1 before start().
    ToyConsumerProducer processor(ToySettings{}, true);
    ToyContext& context = processor.getMutableContext();
    EXPECT_EQ(context.frames.load(), 1);
    EXPECT_EQ(context.resets.load(), 1);
    EXPECT_EQ(context.audioRing().input().size(), 0u);
    EXPECT_EQ(context.audioRing().output().size(), 0u);
    processor.start();
    std::vector<float> block(256, 0.5f);
    EXPECT_EQ(processor.process(block.data(), 256), 0u);
    processor.stop();
}

// The announcements reach the engine's log, at info level, and nothing reaches standard output, which is the
// program's own (a benchmark's JSON report).
TEST(ConsumerProducer, PolicyChangesAreAnnouncedInTheLogAndUnknownIdsIgnored) {
    std::vector<std::pair<int, std::string>> logged;
    std::mutex loggedMutex;
    // The sink captures locals by reference, so the previous one is put back before they go out of
    // scope. It is installed before the processor is built so that lines logged during
    // construction are caught too.
    const auto previous = kestrane::core::EngineLog::setSink([&](int level, const std::string& line) {
        const std::lock_guard lock(loggedMutex);
        logged.emplace_back(level, line);
    });
    ::testing::internal::CaptureStdout();
    ToyConsumerProducer processor(ToySettings{}, false);
    processor.setOutputBufferPolicy(1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    kestrane::core::EngineLog::setSink(previous);
    const std::vector<std::pair<int, std::string>> expected{
        {kestrane::core::EngineLog::infoLevel, "Output Buffer Policy changed to Standard"},
        {kestrane::core::EngineLog::infoLevel, "Output Buffer Policy changed to Dynamic Buffer"}};
    EXPECT_EQ(logged, expected);
    KsAiLogger::instance().setThreshold(2);
    ::testing::internal::CaptureStderr();
    processor.setOutputBufferPolicy(2);
    processor.setOutputBufferPolicy(-1);
    // The logger is one instance shared by the whole process, so the threshold is set back for the
    // tests that follow.
    KsAiLogger::instance().setThreshold(0);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "KsAiProcessorConsumerProducer<TStrategy>::setOutputBufferPolicy => received value (2) is not a valid output "
        "buffer policy id. Ignoring change\n"
        "KsAiProcessorConsumerProducer<TStrategy>::setOutputBufferPolicy => received value (-1) is not a valid output "
        "buffer policy id. Ignoring change\n");
    EXPECT_EQ(processor.policies().currentId(), 1);
}

TEST(ConsumerProducer, ADropoutCommandTrimsTheBacklogOnTheWorker) {
    // Threshold 2 x 64 + 64 = 192: of 448 queued, a dropout of 256 leaves 192.
    ToyConsumerProducer processor(ToySettings{.engineRate = 24000, .window = 64, .hop = 64, .ringCapacity = 1024},
                                  false);
    std::vector<float> block(448, 0.5f);
    processor.process(block.data(), 448);
    ToyConsumerProducer* target = &processor;
    ASSERT_TRUE(processor.enqueueCommand([target] { target->onDropout(256); }));
    processor.start();
    awaitWorker(processor, 64);
    processor.stop();
    // The command ran before the first frame: 448 - 256 = 192 left, then three frames of 64 took them.
    EXPECT_EQ(processor.getContext().frames.load(), 3);
}

TEST(ConsumerProducer, StopAtAnyMomentNeverHangs) {
    ToyConsumerProducer processor(ToySettings{.engineRate = 24000, .window = 64, .hop = 32}, false);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 20);
    // The rounds run on a second thread so that this one can wait for them with a time limit.
    auto stress = std::async(std::launch::async, [&] {
        std::vector<float> block(32, 0.25f);
        for (int round = 0; round < 2000; ++round) {
            processor.start();
            // The remainder is 0 to 3 and the loop includes zero, so each round queues 1 to 4
            // blocks of 32. Together with the random pause, stop() meets the worker idle, waiting
            // or in a frame.
            for (int i = pause(random) % 4; i >= 0; --i) {
                processor.process(block.data(), block.size());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            processor.stop();
        }
    });
    ASSERT_EQ(stress.wait_for(60s), std::future_status::ready) << "a stop hung";
    stress.get();
}

}  // namespace
