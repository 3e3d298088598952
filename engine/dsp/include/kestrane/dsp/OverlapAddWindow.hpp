#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace kestrane::dsp {

// The Hann window that spectral nodes analyse and resynthesise their frames with, and the overlap-add
// that makes frames a hop apart sum back to the signal's own level.
class OverlapAddWindow {
public:
    static constexpr int largestFrame = 2048;

    // A window of that length; nothing is recomputed while the length stays.
    void plan(int frameLength) {
        if (frameLength == frameLength_) {
            return;
        }
        frameLength_ = frameLength;
        squareSum_ = 0.0;
        for (int k = 0; k < frameLength; ++k) {
            window_[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / frameLength);
            squareSum_ += window_[k] * window_[k];
        }
    }

    double operator[](int k) const { return window_[k]; }

    // Adds a frame's time-domain result (every stride-th float of values, as the unnormalised inverse
    // transform leaves it) under the synthesis window. The inverse transform scales by the frame length,
    // and every sample is covered by frames whose squared windows add up to squareSum / hop: exactly so
    // for an overlap of 4 or more that divides the frame, on average otherwise.
    void overlapAdd(float* accumulator, const float* values, std::size_t stride, int hop) const {
        const double gain = static_cast<double>(hop) / (static_cast<double>(frameLength_) * squareSum_);
        for (int k = 0; k < frameLength_; ++k) {
            accumulator[k] = static_cast<float>(accumulator[k] + values[k * stride] * window_[k] * gain);
        }
    }

private:
    int frameLength_ = 0;
    double squareSum_ = 0.0;
    std::array<double, largestFrame> window_{};
};

}  // namespace kestrane::dsp
