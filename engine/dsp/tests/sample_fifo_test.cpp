/*
 * Drives a bounded float queue through push and pop, checking what push accepted against what pop
 * delivers and size reports. The table and ring tests push counted values, so a lost or reordered
 * sample shows as a wrong number.
 */
#include "kestrane/dsp/SampleFifo.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using kestrane::dsp::SampleFifo;

namespace {

// expectedPopped is the smallest of pushed, capacity and popRequest; expectedLeft is what remains
// of the kept samples: 10000 pushed into 2048, then 10 popped, leaves 2038.
struct FifoCase {
  const char* name;
  std::size_t capacity;
  std::size_t pushed;
  std::size_t popRequest;
  std::size_t expectedPopped;
  std::size_t expectedLeft;
};

class SampleFifoCapacity : public testing::TestWithParam<FifoCase> {};

// Pushes 1, 2, 3, ...; the samples that come out are the oldest kept ones, in order.
TEST_P(SampleFifoCapacity, KeepsTheFirstCapacitySamplesAndPopsOldestFirst) {
  const FifoCase& c = GetParam();
  SampleFifo fifo(c.capacity);
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < c.pushed; ++i) accepted += fifo.push(static_cast<float>(i + 1)) ? 1 : 0;
  EXPECT_EQ(accepted, std::min(c.pushed, c.capacity)) << c.name;
  // -1 is never pushed, so it marks the slots pop must leave alone when it delivers fewer than
  // asked: with 10 stored and 16 requested, out[10] to out[15] stay -1.
  std::vector<float> out(c.popRequest, -1.0f);
  EXPECT_EQ(fifo.pop(out.data(), out.size()), c.expectedPopped) << c.name;
  for (std::size_t i = 0; i < c.expectedPopped; ++i) EXPECT_EQ(out[i], static_cast<float>(i + 1)) << c.name;
  for (std::size_t i = c.expectedPopped; i < out.size(); ++i) EXPECT_EQ(out[i], -1.0f) << c.name;
  EXPECT_EQ(fifo.size(), c.expectedLeft) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SampleFifoCapacity,
                         testing::Values(FifoCase{"empty", 2048, 0, 16, 0, 0},
                                         FifoCase{"fewer than asked", 2048, 10, 16, 10, 0},
                                         FifoCase{"more than asked", 2048, 100, 16, 16, 84},
                                         FifoCase{"exactly full", 4096, 4096, 4096, 4096, 0},
                                         FifoCase{"one beyond full is dropped", 4096, 4097, 5000, 4096, 0},
                                         FifoCase{"far beyond full", 2048, 10000, 10, 10, 2038}));

TEST(SampleFifo, WrapsAroundTheRingManyTimes) {
  SampleFifo fifo(8);
  float next = 0.0f;
  float expected = 0.0f;
  std::vector<float> out(5);
  // Each round advances the start by 5 in a ring of 8, so the second round already crosses the
  // end, and as 5 and 8 share no factor, every start position occurs.
  for (int round = 0; round < 1000; ++round) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(fifo.push(next++));
    ASSERT_EQ(fifo.pop(out.data(), 5), 5u);
    for (const float v : out) ASSERT_EQ(v, expected++);
  }
  EXPECT_EQ(fifo.size(), 0u);
}

TEST(SampleFifo, RoomFreedByPoppingIsUsableAgain) {
  SampleFifo fifo(4);
  for (int i = 0; i < 4; ++i) fifo.push(1.0f);
  EXPECT_FALSE(fifo.push(2.0f));
  float one = 0.0f;
  fifo.pop(&one, 1);
  // The single pop freed one slot: this push takes it and the next is refused.
  EXPECT_TRUE(fifo.push(3.0f));
  EXPECT_FALSE(fifo.push(4.0f));
  EXPECT_EQ(fifo.size(), 4u);
}

TEST(SampleFifo, CapacityMustBeAPowerOfTwo) {
  EXPECT_THROW(SampleFifo(0), std::invalid_argument);
  EXPECT_THROW(SampleFifo(3000), std::invalid_argument);
  EXPECT_EQ(SampleFifo(2048).capacity(), 2048u);
}

} // namespace
