/*
 * Checks the bounded queue from a single thread: which capacities it accepts, its order, its
 * refusal when full or empty, and that it owns its records.
 */
#include "kestrane/core/BoundedMpscQueue.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using kestrane::core::BoundedMpscQueue;

// 1 is a power of two but is refused as well, so 2 is the smallest capacity these tests use.
TEST(BoundedMpscQueue, CapacityMustBeAPowerOfTwo) {
    for (const std::size_t capacity : {0u, 1u, 3u, 500u}) {
        EXPECT_THROW(BoundedMpscQueue<int>{capacity}, std::invalid_argument) << capacity;
    }
    EXPECT_EQ(BoundedMpscQueue<int>(512).capacity(), 512u);
}

TEST(BoundedMpscQueue, FirstInFirstOutAndDropWhenFull) {
    BoundedMpscQueue<int> queue(4);
    int out = -1;
    EXPECT_FALSE(queue.tryPop(out));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(queue.push(i));
    }
    // The refused 4 must leave no trace: after one pop and a push of 5, the queue holds 1, 2, 3,
    // 5.
    EXPECT_FALSE(queue.push(4)) << "full";
    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(queue.push(5)) << "one slot free again";
    for (const int expected : {1, 2, 3, 5}) {
        ASSERT_TRUE(queue.tryPop(out));
        EXPECT_EQ(out, expected);
    }
    EXPECT_FALSE(queue.tryPop(out));
}

TEST(BoundedMpscQueue, KeepsWorkingOverManyRounds) {
    BoundedMpscQueue<std::uint64_t> queue(8);
    std::uint64_t out = 0;
    // Two million pushes through 8 slots make 250,000 laps, so positions that go wrong after a
    // wrap would show up.
    for (std::uint64_t i = 0; i < 1'000'000; ++i) {
        ASSERT_TRUE(queue.push(i));
        ASSERT_TRUE(queue.push(i + 1));
        ASSERT_TRUE(queue.tryPop(out));
        ASSERT_EQ(out, i);
        ASSERT_TRUE(queue.tryPop(out));
        ASSERT_EQ(out, i + 1);
    }
    EXPECT_FALSE(queue.tryPop(out));
}

TEST(BoundedMpscQueue, RecordsAreCopiedInAndOut) {
    BoundedMpscQueue<std::string> queue(2);
    std::string text = "a text longer than the short-string buffer of the library";
    queue.push(text);
    text.clear();
    std::string out;
    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_EQ(out, "a text longer than the short-string buffer of the library");
}
