#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestrane::soundboard {

// 4096 samples between one producer and one consumer thread, without locks. A push into a full ring
// drops what does not fit; a pop from an empty ring yields nothing.
class SampleRing {
public:
    static constexpr std::uint32_t capacity = 4096;

    void push(const float* samples, std::size_t count) {
        const std::uint32_t write = write_.load(std::memory_order_relaxed);
        const std::uint32_t free = capacity - (write - read_.load(std::memory_order_acquire));
        const auto fits = static_cast<std::uint32_t>(std::min<std::size_t>(count, free));
        for (std::uint32_t i = 0; i < fits; ++i) {
            samples_[(write + i) % capacity] = samples[i];
        }
        write_.store(write + fits, std::memory_order_release);
    }

    // Moves up to `count` samples out; answers how many.
    std::size_t pop(float* samples, std::size_t count) {
        const std::uint32_t read = read_.load(std::memory_order_relaxed);
        const std::uint32_t held = write_.load(std::memory_order_acquire) - read;
        const auto taken = static_cast<std::uint32_t>(std::min<std::size_t>(count, held));
        for (std::uint32_t i = 0; i < taken; ++i) {
            samples[i] = samples_[(read + i) % capacity];
        }
        read_.store(read + taken, std::memory_order_release);
        return taken;
    }

    // Consumer side: drops everything held.
    void flush() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::array<float, capacity> samples_{};
    std::atomic<std::uint32_t> read_{0};
    std::atomic<std::uint32_t> write_{0};
};

}  // namespace kestrane::soundboard
