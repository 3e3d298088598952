/*
 * Queues single samples in a power-of-two ring: the write and read counters only count up, and the
 * mask turns them into slots. A full queue refuses the sample, and pop returns how many it moved.
 */
#include "kestrane/dsp/SampleFifo.hpp"

#include <stdexcept>

namespace kestrane::dsp {

SampleFifo::SampleFifo(std::size_t capacity) : mask_(capacity - 1) {
  // Zero needs its own test, because 0 & mask_ is 0 as well.
  if (capacity == 0 || (capacity & mask_) != 0) {
    throw std::invalid_argument("SampleFifo: the capacity must be a power of two");
  }
  storage_.assignZeros(capacity);
}

bool SampleFifo::push(float sample) {
  if (size() > mask_) {
    return false;
  }
  storage_.data()[written_ & mask_] = sample;
  ++written_;
  return true;
}

std::size_t SampleFifo::pop(float* destination, std::size_t count) {
  std::size_t moved = 0;
  for (; moved < count && read_ < written_; ++moved, ++read_) {
    destination[moved] = storage_.data()[read_ & mask_];
  }
  return moved;
}

} // namespace kestrane::dsp
