/*
 * Fixed-size ring of samples in which new input displaces the oldest. Equal read and write
 * positions can mean empty or full, and full_ tells the two apart.
 */
#include "kestrane/dsp/DenoiserSampleQueue.hpp"

#include <algorithm>

namespace kestrane::dsp {

std::size_t DenoiserSampleQueue::available() const { return full_ ? capacity : (write_ + capacity - read_) % capacity; }

void DenoiserSampleQueue::push(const float* samples, std::size_t count) {
    const std::size_t space = capacity - available();
    // Only the newest `capacity` samples of an oversized block can survive, so the earlier ones
    // are skipped unread.
    if (count > capacity) {
        samples += count - capacity;
        count = capacity;
    }
    for (std::size_t i = 0; i < count; ++i) {
        ring_[write_] = samples[i];
        write_ = (write_ + 1) % capacity;
    }
    if (count > space) {
        // After an overrun the next slot to write holds the oldest sample.
        read_ = write_;  // the oldest samples are dropped
    }
    if (count >= space) {
        full_ = true;
    }
}

void DenoiserSampleQueue::pop(float* samples, std::size_t count) {
    const std::size_t copied = std::min(count, available());
    for (std::size_t i = 0; i < copied; ++i) {
        samples[i] = ring_[(read_ + i) % capacity];
    }
    read_ = (read_ + count) % capacity;
    full_ = false;
}

}  // namespace kestrane::dsp
