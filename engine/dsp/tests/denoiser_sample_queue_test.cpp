/*
 * Pushes more samples than the ring holds and checks the count and the order of what is popped.
 */
#include "kestrane/dsp/DenoiserSampleQueue.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace denoiser_sample_queue_test {

using kestrane::dsp::DenoiserSampleQueue;

TEST(DenoiserSampleQueue, KeepsTheNewestSamplesAndMarksAFullRing) {
    DenoiserSampleQueue queue;
    std::vector<float> in(DenoiserSampleQueue::capacity + 100);
    // Each sample's value is its index, so a popped value tells which sample it was.
    std::iota(in.begin(), in.end(), 0.0f);
    queue.push(in.data(), 4000);
    EXPECT_EQ(queue.available(), 4000u);
    queue.push(in.data() + 4000, 800);
    EXPECT_EQ(queue.available(), 4800u);  // filled exactly
    std::vector<float> out(10);
    queue.pop(out.data(), 10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(queue.available(), 4790u);

    queue.push(in.data() + 4800, 100);  // 90 too many: the oldest go
    EXPECT_EQ(queue.available(), 4800u);
    // Ten samples were popped and 90 overwritten, so the next one is number 100.
    queue.pop(out.data(), 1);
    EXPECT_EQ(out[0], 100.0f);
}

}  // namespace denoiser_sample_queue_test
