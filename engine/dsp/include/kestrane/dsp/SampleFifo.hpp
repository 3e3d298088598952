#pragma once

#include "kestrane/core/AlignedBuffer.hpp"

#include <cstddef>
#include <cstdint>

namespace kestrane::dsp {

// A bounded first-in first-out queue of samples with a power-of-two capacity, for nodes that drive a
// processor with a chunk size of its own from the graph's blocks. One thread pushes and pops (the thread
// that holds the graph). Positions are 64-bit counters, so the full and empty tests hold for the life of
// the node. Allocates only at construction.
class SampleFifo {
public:
  // `capacity` must be a power of two (std::invalid_argument otherwise).
  explicit SampleFifo(std::size_t capacity);

  // Appends one sample; false, and the sample is dropped, when the queue is full.
  bool push(float sample);
  // Moves up to `count` samples, oldest first, into `destination`; returns how many it moved.
  std::size_t pop(float* destination, std::size_t count);

  std::size_t size() const { return static_cast<std::size_t>(written_ - read_); }
  std::size_t capacity() const { return mask_ + 1; }

private:
  core::AlignedBuffer<float> storage_;
  std::size_t mask_;
  std::uint64_t written_ = 0;
  std::uint64_t read_ = 0;
};

} // namespace kestrane::dsp
