#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace kestrane::core {

// Multiplies count samples in place by gain.
inline void applyGain(float* samples, std::size_t count, float gain) {
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] *= gain;
    }
}

// One of the engine's volume stages: off by default, gain 1. Control threads set it, the audio thread
// applies it.
struct GainStage {
    std::atomic<bool> enabled{false};
    std::atomic<float> gain{1.0f};

    // Clamped to [0, 1]; a value that is not a number counts as 0.
    void setGain(float value) { gain.store(value > 0.0f ? std::min(value, 1.0f) : 0.0f); }
    // Applies the gain to count samples when the stage is enabled.
    void apply(float* samples, std::size_t count) const {
        if (enabled.load(std::memory_order_relaxed)) {
            applyGain(samples, count, gain.load(std::memory_order_relaxed));
        }
    }
};

}  // namespace kestrane::core
