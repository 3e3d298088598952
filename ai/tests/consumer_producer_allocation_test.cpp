#include "kestrane/testing/AiToyVoice.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace consumer_producer_allocation_test {

using namespace kestrane::ai::testing;
using kestrane::testing::memoryCallsOnThisThreadDuring;

// Only the audio thread's calls are counted: the worker beside it starts and runs its frames meanwhile.
TEST(ConsumerProducerAllocation, TheAudioThreadPathAllocatesNothing) {
    ToyConsumerProducer processor(ToySettings{}, true);
    processor.start();
    const std::vector<float> input = sine(1000, 48000, 48000);
    std::vector<float> block(256);
    std::size_t delivered = 0;
    std::size_t allocations = 0;
    ToyConsumerProducer* target = &processor;
    for (std::size_t at = 0; at + 256 <= input.size(); at += 256) {
        std::copy_n(input.begin() + at, 256, block.begin());
        allocations += memoryCallsOnThisThreadDuring([&] {
            const std::size_t got = processor.process(block.data(), block.size());
            delivered += got;
            processor.hasInputOverrun();
            processor.getProcessingTimeMicros();
            if (got == 0 && delivered > 0) {
                // What the node queues for a dropout: a pointer and a count fit the command's own storage.
                processor.enqueueCommand([target] { target->onDropout(256); });
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    processor.stop();
    EXPECT_GT(delivered, 0u);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace consumer_producer_allocation_test
