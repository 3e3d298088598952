/*
 * Checks the pending slot queue on one thread: what it does when full and when empty, and that
 * channels come out in the order they were pushed, lap after lap.
 */
#include "kestrane/core/PendingSlotQueue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using kestrane::core::PendingSlotQueue;

namespace pending_slot_queue_test {

std::vector<std::int32_t> drained(PendingSlotQueue& queue) {
    std::vector<std::int32_t> channels;
    queue.drain([&](std::int32_t channel) { channels.push_back(channel); });
    return channels;
}

TEST(PendingSlotQueue, DropsThePushThatFindsItFullAndDrainsTheRestInOrder) {
    PendingSlotQueue queue;
    for (std::int32_t i = 0; i < 512; ++i) {
        // Gives channels 1 to 128 four times over, so the 512 expected results also show that
        // repeated channels are not merged.
        EXPECT_TRUE(queue.push(i % 128 + 1));
    }
    EXPECT_FALSE(queue.push(77));
    const std::vector<std::int32_t> channels = drained(queue);
    ASSERT_EQ(channels.size(), 512u);
    for (std::int32_t i = 0; i < 512; ++i) {
        ASSERT_EQ(channels[i], i % 128 + 1) << i;
    }
    // The first drain must have consumed everything, so a second one finds nothing.
    EXPECT_TRUE(drained(queue).empty());
}

TEST(PendingSlotQueue, EmptyDrainCallsNothing) {
    PendingSlotQueue queue;
    int calls = 0;
    queue.drain([&](std::int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(PendingSlotQueue, KeepsOrderAcrossManyLapsOfTheRing) {
    PendingSlotQueue queue;
    std::int32_t next = 0;
    std::int32_t expected = 0;
    for (int round = 0; round < 50; ++round) {
        // Batches of 1, 38, 75 and so on, at most 300, always fit in the queue and make each round
        // start at a different place.
        const int count = 1 + (round * 37) % 300;
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(queue.push(next++));
        }
        for (const std::int32_t channel : drained(queue)) {
            ASSERT_EQ(channel, expected++);
        }
        ASSERT_EQ(expected, next);
    }
    // After a drain there is room for a whole ring again.
    for (std::uint32_t i = 0; i < PendingSlotQueue::capacity; ++i) {
        ASSERT_TRUE(queue.push(1));
    }
    EXPECT_FALSE(queue.push(1));
}

}  // namespace pending_slot_queue_test
