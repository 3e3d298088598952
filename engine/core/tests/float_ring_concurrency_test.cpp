#include "kestrane/core/FloatRing.hpp"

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
    ASSERT_TRUE(ring.write(ramp(4, 10).data(), 4));  // wraps around the end of the storage
    EXPECT_EQ(ring.size(), 5u);

    std::vector<float> all(5);
    EXPECT_EQ(ring.read(all.data(), 6), 0u);  // more than is queued: nothing consumed
    ASSERT_EQ(ring.read(all.data(), 5), 5u);
    EXPECT_EQ(all, (std::vector<float>{3, 10, 11, 12, 13}));
    EXPECT_EQ(ring.size(), 0u);
}

// writeSome keeps the oldest floats that fit and drops the rest; readSome hands out what is there.
TEST(FloatRing, WriteSomeKeepsWhatFitsAndReadSomeTakesWhatIsThere) {
    FloatRing ring(6);
    EXPECT_EQ(ring.writeSome(ramp(4, 0).data(), 4), 4u);
    EXPECT_EQ(ring.writeSome(ramp(4, 10).data(), 4), 2u);
    EXPECT_EQ(ring.writeSome(ramp(1, 20).data(), 1), 0u);

    std::vector<float> out(8, -1.0f);
    EXPECT_EQ(ring.readSome(out.data(), 5), 5u);
    EXPECT_EQ(ring.writeSome(ramp(3, 30).data(), 3), 3u);  // across the end of the storage
    EXPECT_EQ(ring.readSome(out.data() + 5, 3), 3u);
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 10, 11, 30, 31}));
    EXPECT_EQ(ring.readSome(out.data(), 8), 1u);
    EXPECT_EQ(out[0], 32.0f);
    EXPECT_EQ(ring.readSome(out.data(), 8), 0u);
}

TEST(FloatRing, PeekLeavesTheFloatsAndSkipConsumesOnlyWhatIsThere) {
    RingBuffer pair(8);
    FloatRing& ring = pair.input();
    ASSERT_TRUE(ring.write(ramp(6, 1).data(), 6));
    std::vector<float> window(4);
    ASSERT_EQ(ring.peek(window.data(), 4), 4u);
    ASSERT_EQ(ring.peek(window.data(), 4), 4u);
    EXPECT_EQ(window, ramp(4, 1));
    EXPECT_EQ(ring.peek(window.data(), 7), 0u);

    ring.skip(7);  // more than queued: nothing happens
    EXPECT_EQ(ring.size(), 6u);
    ring.skip(2);
    ASSERT_EQ(ring.peek(window.data(), 4), 4u);
    EXPECT_EQ(window, ramp(4, 3));
    EXPECT_EQ(pair.output().size(), 0u);  // the two rings are separate
}

TEST(FloatRing, CarriesAStreamBetweenTwoThreadsInOrder) {
    FloatRing ring(1000);
    constexpr std::size_t total = 200000;
    constexpr std::size_t block = 37;
    std::thread producer([&] {
        std::size_t next = 0;
        while (next < total) {
            const std::size_t n = std::min(block, total - next);
            const auto values = ramp(n, static_cast<float>(next));
            if (ring.write(values.data(), n)) {
                next += n;
            }
        }
    });
    std::vector<float> received;
    std::vector<float> piece(block);
    while (received.size() < total) {
        const std::size_t n = std::min(block, total - received.size());
        if (ring.read(piece.data(), n) == n) {
            received.insert(received.end(), piece.begin(), piece.begin() + n);
        }
    }
    producer.join();
    EXPECT_EQ(received, ramp(total, 0));
}

}  // namespace
}  // namespace kestrane::core
