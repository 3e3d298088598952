#pragma once

#include <array>
#include <cstddef>

namespace kestrane::ai {

// The population mean, variance and deviation of the last (up to) 1000 values pushed, updated per push.
class RollingStatistics {
public:
    static constexpr std::size_t windowSize = 1000;

    void push(float x);
    void clear();
    std::size_t count() const { return full_ ? windowSize : (tail_ + windowSize - head_) % windowSize; }
    // The value pushed last; only meaningful when count() > 0.
    float newest() const { return data_[tail_ == 0 ? windowSize - 1 : tail_ - 1]; }

    float mean = 0.0f;
    float variance = 0.0f;
    float std = 0.0f;

private:
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    bool full_ = false;
    std::array<float, windowSize> data_{};
};

}  // namespace kestrane::ai
