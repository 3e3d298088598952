#include "kestrane/core/PendingSlotQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using kestrane::core::PendingSlotQueue;

// Destroyed send nodes on several threads while the audio thread drains: every pushed channel is either
// reset exactly once or reported as dropped, and each producer's channels arrive in the order pushed.
TEST(PendingSlotQueueConcurrency, EveryPushIsResetOnceOrDropped) {
    constexpr int producers = 4;
    constexpr std::int32_t perProducer = 20000;
    PendingSlotQueue queue;
    std::atomic<int> dropped{0};
    std::atomic<int> running{producers};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (std::int32_t i = 0; i < perProducer; ++i) {
                if (!queue.push(p * perProducer + i)) {
                    dropped.fetch_add(1);
                }
            }
            running.fetch_sub(1);
        });
    }
    std::vector<std::int32_t> lastSeen(producers, -1);
    int received = 0;
    bool ordered = true;
    const auto reset = [&](std::int32_t channel) {
        const int producer = channel / perProducer;
        ordered = ordered && channel > lastSeen[producer];
        lastSeen[producer] = channel;
        ++received;
    };
    while (running.load() > 0) {
        queue.drain(reset);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    queue.drain(reset);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received + dropped.load(), producers * perProducer);
    EXPECT_GT(received, 0);
}
