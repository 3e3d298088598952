#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace kestrane::core {

// Lock-free ring of floats for one producer thread and one consumer thread (or one thread that is both).
// write and read move whole requests or nothing, so a reader never sees half a block; writeSome and
// readSome move what fits or what is there. Nothing allocates after construction.
class FloatRing {
public:
    explicit FloatRing(std::size_t capacity);

    FloatRing(const FloatRing&) = delete;
    FloatRing& operator=(const FloatRing&) = delete;

    std::size_t capacity() const { return slots_ - 1; }
    // Floats queued now (either thread; exact for the consumer, a lower bound of free room for the producer).
    std::size_t size() const;

    // Producer. Queues all n floats and answers true, or queues nothing when fewer than n fit.
    bool write(const float* data, std::size_t n);
    // Producer. Queues as many of the n floats as fit, oldest first, and drops the rest; returns how many fit.
    std::size_t writeSome(const float* data, std::size_t n);

    // Consumer. Copies the n oldest floats without consuming them and returns n, or copies nothing and
    // returns 0 when fewer are queued.
    std::size_t peek(float* destination, std::size_t n) const;
    // Consumer. Consumes the n oldest floats when at least n are queued; otherwise nothing.
    void skip(std::size_t n);
    // Consumer. peek, then skip: returns n, or 0 and consumes nothing.
    std::size_t read(float* destination, std::size_t n);
    // Consumer. Moves up to n of the oldest floats; returns how many.
    std::size_t readSome(float* destination, std::size_t n) { return read(destination, std::min(n, size())); }

private:
    std::size_t queued(std::size_t readPosition, std::size_t writePosition) const;

    // One slot stays empty, so equal positions always mean "empty".
    const std::size_t slots_;
    std::unique_ptr<float[]> storage_;
    alignas(64) std::atomic<std::size_t> readPosition_{0};
    alignas(64) std::atomic<std::size_t> writePosition_{0};
};

// The pair of rings that carries audio between the audio thread and a model: the input ring (audio
// towards the model, read with peek and skip so overlapping windows can be taken) and the output ring
// (the model's results, read once). Both have the same capacity.
class RingBuffer {
public:
    explicit RingBuffer(std::size_t capacity) : input_(capacity), output_(capacity) {}

    FloatRing& input() { return input_; }
    FloatRing& output() { return output_; }

private:
    FloatRing input_;
    FloatRing output_;
};

}  // namespace kestrane::core
