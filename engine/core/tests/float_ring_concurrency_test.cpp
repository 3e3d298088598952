/*
 * Checks the float ring in both its styles: write, read and peek move the whole request or
 * nothing, while writeSome and readSome move as much as they can. Most tests run on one thread and
 * use rising numbers, so a lost, repeated or reordered float shows up as a wrong value. The last
 * test streams between one writing and one reading thread.
 */
#include "kestrane/core/FloatRing.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

namespace kestrane::core {
namespace {

std::vector<float> ramp(std::size_t n, float start) {
    std::vector<float> values(n);
    std::iota(values.begin(), values.end(), start);
    return values;
}

TEST(FloatRing, WritesAllOrNothingAndReadsAcrossTheWrap) {
    FloatRing ring(5);
    EXPECT_EQ(ring.capacity(), 5u);
    ASSERT_TRUE(ring.write(ramp(4, 0).data(), 4));
    EXPECT_FALSE(ring.write(ramp(2, 10).data(), 2));  // one float of room only
    EXPECT_EQ(ring.size(), 4u);

    std::vector<float> out(3);
    ASSERT_EQ(ring.read(out.data(), 3), 3u);
    EXPECT_EQ(out, ramp(3, 0));
    // After 4 floats written and 3 read, only the 3 is left, in the fourth place. The new floats
    // take the fifth place and then the first three, which fills the ring exactly.
    ASSERT_TRUE(ring.write(ramp(4, 10).data(), 4));  // wraps around the end of the storage
    EXPECT_EQ(ring.size(), 5u);

    std::vector<float> all(5);
    // The buffer holds only 5 floats, so this call relies on read refusing before it copies
    // anything.
    EXPECT_EQ(ring.read(all.data(), 6), 0u);  // more than is queued: nothing consumed
    ASSERT_EQ(ring.read(all.data(), 5), 5u);
    EXPECT_EQ(all, (std::vector<float>{3, 10, 11, 12, 13}));
    EXPECT_EQ(ring.size(), 0u);
}

// writeSome keeps the oldest floats that fit and drops the rest; readSome hands out what is there.
TEST(FloatRing, WriteSomeKeepsWhatFitsAndReadSomeTakesWhatIsThere) {
    FloatRing ring(6);
    EXPECT_EQ(ring.writeSome(ramp(4, 0).data(), 4), 4u);
    // Two places are left, so 10 and 11 go in while 12 and 13 are dropped.
    EXPECT_EQ(ring.writeSome(ramp(4, 10).data(), 4), 2u);
    EXPECT_EQ(ring.writeSome(ramp(1, 20).data(), 1), 0u);

    std::vector<float> out(8, -1.0f);
    EXPECT_EQ(ring.readSome(out.data(), 5), 5u);
    // The read of 5 left only 11 queued. 30, 31 and 32 join it, the next read takes 11, 30 and 31,
    // and 32 remains for the last one.
    EXPECT_EQ(ring.writeSome(ramp(3, 30).data(), 3), 3u);  // across the end of the storage
    EXPECT_EQ(ring.readSome(out.data() + 5, 3), 3u);
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 10, 11, 30, 31}));
    EXPECT_EQ(ring.readSome(out.data(), 8), 1u);
    EXPECT_EQ(out[0], 32.0f);
    EXPECT_EQ(ring.readSome(out.data(), 8), 0u);
}

// One float written at a time, 1, 2, 3, ...: the ring keeps the first capacity of them and hands out the
// oldest first.
struct OneByOneCase {
    const char* name;
    std::size_t capacity;
    std::size_t pushed;
    std::size_t popRequest;
    std::size_t expectedPopped;
    std::size_t expectedLeft;
};

class FloatRingOneByOne : public testing::TestWithParam<OneByOneCase> {};

TEST_P(FloatRingOneByOne, KeepsTheFirstCapacityFloatsAndReadsOldestFirst) {
    const OneByOneCase& c = GetParam();
    FloatRing ring(c.capacity);
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < c.pushed; ++i) {
        // Counting from 1 keeps every written value different from the -1 that marks untouched
        // output.
        const auto value = static_cast<float>(i + 1);
        accepted += ring.writeSome(&value, 1);
    }
    EXPECT_EQ(accepted, std::min(c.pushed, c.capacity)) << c.name;
    std::vector<float> out(c.popRequest, -1.0f);
    EXPECT_EQ(ring.readSome(out.data(), out.size()), c.expectedPopped) << c.name;
    for (std::size_t i = 0; i < c.expectedPopped; ++i) {
        EXPECT_EQ(out[i], static_cast<float>(i + 1)) << c.name;
    }
    // A short read must leave the rest of the caller's buffer as it was.
    for (std::size_t i = c.expectedPopped; i < out.size(); ++i) {
        EXPECT_EQ(out[i], -1.0f) << c.name;
    }
    EXPECT_EQ(ring.size(), c.expectedLeft) << c.name;
}

// Expected counts follow from the capacity: of 10000 floats pushed into 2048 places, 2048 are
// kept, and reading 10 leaves 2038. Asking for 5000 when 4096 are queued gives 4096.
INSTANTIATE_TEST_SUITE_P(Table, FloatRingOneByOne,
                         testing::Values(OneByOneCase{"empty", 2048, 0, 16, 0, 0},
                                         OneByOneCase{"fewer than asked", 2048, 10, 16, 10, 0},
                                         OneByOneCase{"more than asked", 2048, 100, 16, 16, 84},
                                         OneByOneCase{"exactly full", 4096, 4096, 4096, 4096, 0},
                                         OneByOneCase{"one beyond full is dropped", 4096, 4097, 5000, 4096, 0},
                                         OneByOneCase{"far beyond full", 2048, 10000, 10, 10, 2038}));

TEST(FloatRing, WrapsAroundTheStorageManyTimes) {
    // Moving 5 floats per round through 8 places shifts the starting point each time, and as 5 and
    // 8 share no factor, every place gets its turn as the start.
    FloatRing ring(8);
    float next = 0.0f;
    float expected = 0.0f;
    std::vector<float> out(5);
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(ring.writeSome(&next, 1), 1u);
            ++next;
        }
        ASSERT_EQ(ring.readSome(out.data(), 5), 5u);
        for (const float v : out) {
            ASSERT_EQ(v, expected++);
        }
    }
    EXPECT_EQ(ring.size(), 0u);
}

TEST(FloatRing, RoomFreedByReadingIsUsableAgain) {
    FloatRing ring(4);
    const float one = 1.0f, two = 2.0f, three = 3.0f, four = 4.0f;
    for (int i = 0; i < 4; ++i) {
        ring.writeSome(&one, 1);
    }
    // The ring is full of ones, so the 2 is dropped. Reading a single float frees one place, which
    // the 3 takes, and the 4 is refused again.
    EXPECT_EQ(ring.writeSome(&two, 1), 0u);
    float taken = 0.0f;
    ring.readSome(&taken, 1);
    EXPECT_EQ(ring.writeSome(&three, 1), 1u);
    EXPECT_EQ(ring.writeSome(&four, 1), 0u);
    EXPECT_EQ(ring.size(), 4u);
}

// A recording longer than the ring keeps its beginning, and plays back in order piece by piece.
TEST(FloatRing, KeepsTheFirstCapacityOfALongWriteAndReadsItBackInPieces) {
    FloatRing ring(10000);
    const std::vector<float> input = ramp(12000, 0);
    EXPECT_EQ(ring.writeSome(input.data(), input.size()), 10000u);
    std::vector<float> played;
    std::vector<float> piece(100);
    // 100 full pieces empty the 10000 floats; the next read comes up short and ends the loop.
    while (ring.readSome(piece.data(), piece.size()) == piece.size()) {
        played.insert(played.end(), piece.begin(), piece.end());
    }
    ASSERT_GE(played.size(), 10000u);
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + 10000, played.begin()));
}

TEST(FloatRing, PeekLeavesTheFloatsAndSkipConsumesOnlyWhatIsThere) {
    RingBuffer pair(8);
    FloatRing& ring = pair.input();
    ASSERT_TRUE(ring.write(ramp(6, 1).data(), 6));
    std::vector<float> window(4);
    ASSERT_EQ(ring.peek(window.data(), 4), 4u);
    ASSERT_EQ(ring.peek(window.data(), 4), 4u);
    EXPECT_EQ(window, ramp(4, 1));
    // Asks for 7 when 6 are queued, so nothing may be copied; the window has room for only 4.
    EXPECT_EQ(ring.peek(window.data(), 7), 0u);

    ring.skip(7);  // more than queued: nothing happens
    EXPECT_EQ(ring.size(), 6u);
    ring.skip(2);
    ASSERT_EQ(ring.peek(window.data(), 4), 4u);
    EXPECT_EQ(window, ramp(4, 3));
    EXPECT_EQ(pair.output().size(), 0u);  // the two rings are separate
}

// The ring's 1000 places are no multiple of the block of 37, so blocks regularly fall across the
// end of the storage. All values stay below 2^24, where floats hold whole numbers exactly, so the
// final comparison can demand equality.
TEST(FloatRing, CarriesAStreamBetweenTwoThreadsInOrder) {
    FloatRing ring(1000);
    constexpr std::size_t total = 200000;
    constexpr std::size_t block = 37;
    std::thread producer([&] {
        std::size_t next = 0;
        while (next < total) {
            const std::size_t n = std::min(block, total - next);
            const auto values = ramp(n, static_cast<float>(next));
            // A refused write stores nothing, so next stays put and the same block is tried again
            // until the reader has made room.
            if (ring.write(values.data(), n)) {
                next += n;
            }
        }
    });
    std::vector<float> received;
    std::vector<float> piece(block);
    while (received.size() < total) {
        // Shrinks the last request to the 15 floats that remain after 5405 full blocks. Asking for
        // 37 there would be refused forever, because read hands out nothing when it cannot fill
        // the request.
        const std::size_t n = std::min(block, total - received.size());
        if (ring.read(piece.data(), n) == n) {
            received.insert(received.end(), piece.begin(), piece.begin() + n);
        }
    }
    // The thread must be joined before its object is destroyed, or the program would terminate.
    producer.join();
    EXPECT_EQ(received, ramp(total, 0));
}

}  // namespace
}  // namespace kestrane::core
