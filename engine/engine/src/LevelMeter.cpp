#include "kestrane/engine/LevelMeter.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::core {
namespace {

struct BlockLevel {
    float peak = 0.0f;
    double sumOfSquares = 0.0;

    void add(const float* samples, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
            sumOfSquares += static_cast<double>(samples[i]) * samples[i];
        }
    }
};

}  // namespace

void LevelMeter::meter(const float* samples, std::size_t frames) {
    BlockLevel level;
    level.add(samples, frames);
    store(level.peak, level.sumOfSquares, frames);
}

void LevelMeter::meter(const float* left, const float* right, std::size_t frames) {
    BlockLevel level;
    level.add(left, frames);
    level.add(right, frames);
    store(level.peak, level.sumOfSquares, 2 * frames);
}

void LevelMeter::store(float peak, double sumOfSquares, std::size_t samples) {
    peak_.store(peak, std::memory_order_relaxed);
    rms_.store(samples == 0 ? 0.0f : static_cast<float>(std::sqrt(sumOfSquares / static_cast<double>(samples))),
               std::memory_order_relaxed);
}

}  // namespace kestrane::core
