/*
 * Fades each channel from its previous value to its current one over a block of time steps, by
 * overlap-adding raised-cosine windows. The constructor works out the hop, the window and the
 * scratch buffers, and upsample() reuses those buffers for each channel, so one object cannot
 * serve two calls at once. With two frames and an added endpoint, the second half of the block
 * holds the current value.
 */
#include "kestrane/neural/WindowedUpsampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kestrane::ai::layers {

WindowedUpsampler::WindowedUpsampler(int frames, int timeSteps, int channels, bool addEndpoint)
    : points_(addEndpoint ? frames + 1 : frames), channels_(channels), hop_(0), addEndpoint_(addEndpoint) {
    if (points_ < 2 || timeSteps < 1 || channels < 1)
        throw std::invalid_argument("WindowedUpsampler needs at least two points, time steps and channels");
    // Integer division: 128 steps and 3 points give a hop of 64, and 129 steps give the same hop
    // and the same 128 rows.
    hop_ = timeSteps / (points_ - 1);
    if (hop_ < 1)
        throw std::invalid_argument("WindowedUpsampler: fewer time steps than points");
    const int length = 2 * hop_;
    window_.assign(length, 0.0f);
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    // Fills the rising half up to the peak at hop_, while window_[0] stays 0. A hop of 2 gives 0,
    // 0.5, 1, 0.5, so windows one hop apart add up to 1.
    for (int k = 1; k <= hop_; ++k)
        window_[k] = 0.5f - 0.5f * std::cos((twoPi * static_cast<float>(k - 1) + twoPi) * (1.0f / length));
    for (int k = 1; k < hop_; ++k)
        window_[length - k] = window_[k];
    overlap_.assign(static_cast<std::size_t>(hop_) * (points_ + 1), 0.0f);
    pointValues_.assign(points_, 0.0f);
}

void WindowedUpsampler::upsample(const float* previous, const float* current, float* output, std::size_t rowStride) {
    const int length = 2 * hop_;
    const int overlapLength = static_cast<int>(overlap_.size());
    for (int c = 0; c < channels_; ++c) {
        pointValues_[0] = previous[c];
        pointValues_[1] = current[c];
        if (addEndpoint_ && points_ > 2)
            pointValues_[2] = current[c];
        std::fill(overlap_.begin(), overlap_.end(), 0.0f);
        for (int k = 0; k < points_; ++k) {
            const int start = k * hop_;
            const int end = std::min(start + length, overlapLength);
            for (int n = start; n < end; ++n)
                overlap_[n] += window_[n - start] * pointValues_[k];
        }
        // Leaves out the first point's fade-in and the last point's fade-out, so hop_ * (points_ -
        // 1) rows are written.
        for (int n = hop_; n < overlapLength - hop_; ++n)
            output[static_cast<std::size_t>(n - hop_) * rowStride + c] = overlap_[n];
    }
}

}  // namespace kestrane::ai::layers
