/*
 * Passes floats from one writing thread to one reading thread without locks, through a circular
 * buffer. Each side advances its own position and loads the other's with acquire order, matching
 * the release store made after the samples were copied. With more than one writer or reader the
 * positions would race.
 */
#include "kestrane/core/FloatRing.hpp"

#include <algorithm>

namespace kestrane::core {

// One extra slot tells full from empty, since equal positions mean empty.
FloatRing::FloatRing(std::size_t capacity) : slots_(capacity + 1), storage_(new float[capacity + 1]()) {}

std::size_t FloatRing::queued(std::size_t readPosition, std::size_t writePosition) const {
    // With 5 slots, read position 3 and write position 1, the data wraps and 5 - 3 + 1 = 3 floats
    // are queued.
    return writePosition >= readPosition ? writePosition - readPosition : slots_ - readPosition + writePosition;
}

std::size_t FloatRing::size() const {
    return queued(readPosition_.load(std::memory_order_acquire), writePosition_.load(std::memory_order_acquire));
}

bool FloatRing::write(const float* data, std::size_t n) {
    // Only this thread shrinks the room, so what fits now still fits below.
    return capacity() - size() >= n && writeSome(data, n) == n;
}

std::size_t FloatRing::writeSome(const float* data, std::size_t count) {
    const std::size_t writePosition = writePosition_.load(std::memory_order_relaxed);
    const std::size_t readPosition = readPosition_.load(std::memory_order_acquire);
    const std::size_t n = std::min(count, capacity() - queued(readPosition, writePosition));
    // Splits the copy at the end of the storage: writing 3 floats at position 3 of 5 slots puts 2
    // at the end and 1 at the start, and the position becomes 1.
    const std::size_t first = std::min(n, slots_ - writePosition);
    std::copy_n(data, first, storage_.get() + writePosition);
    std::copy_n(data + first, n - first, storage_.get());
    writePosition_.store((writePosition + n) % slots_, std::memory_order_release);
    return n;
}

std::size_t FloatRing::peek(float* destination, std::size_t n) const {
    const std::size_t readPosition = readPosition_.load(std::memory_order_relaxed);
    const std::size_t writePosition = writePosition_.load(std::memory_order_acquire);
    if (queued(readPosition, writePosition) < n) {
        return 0;
    }
    const std::size_t first = std::min(n, slots_ - readPosition);
    std::copy_n(storage_.get() + readPosition, first, destination);
    std::copy_n(storage_.get(), n - first, destination + first);
    return n;
}

void FloatRing::skip(std::size_t n) {
    const std::size_t readPosition = readPosition_.load(std::memory_order_relaxed);
    const std::size_t writePosition = writePosition_.load(std::memory_order_acquire);
    if (queued(readPosition, writePosition) >= n) {
        // Hands the slots back to the writer, so it must follow the copy out of them.
        readPosition_.store((readPosition + n) % slots_, std::memory_order_release);
    }
}

std::size_t FloatRing::read(float* destination, std::size_t n) {
    if (peek(destination, n) != n) {
        return 0;
    }
    skip(n);
    return n;
}

}  // namespace kestrane::core
