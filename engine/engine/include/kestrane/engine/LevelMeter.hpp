#pragma once

#include <atomic>
#include <cstddef>

namespace kestrane::core {

// The level of one of the engine's signals (its input after the input gain, the monitor output, the
// streaming output): peak and RMS of the last block metered, over all its channels. The audio thread
// meters; any thread reads. An empty block reads as silence.
class LevelMeter {
public:
    void meter(const float* samples, std::size_t frames);
    void meter(const float* left, const float* right, std::size_t frames);

    float peak() const { return peak_.load(std::memory_order_relaxed); }
    float rms() const { return rms_.load(std::memory_order_relaxed); }

private:
    void store(float peak, double sumOfSquares, std::size_t samples);

    std::atomic<float> peak_{0.0f};
    std::atomic<float> rms_{0.0f};
};

}  // namespace kestrane::core
