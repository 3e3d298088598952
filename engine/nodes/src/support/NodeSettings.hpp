#pragma once

#include "kestrane/dsp/PhaseDeviation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

// Small rules that many nodes share: the smoothing coefficient of gains that follow a target, crossfade
// steps, slicing of long blocks, the output limit, dB to linear, and a few constants.
namespace kestrane::core::nodes {

// Per-frame coefficient of g := c * g + (1 - c) * target for a time constant in milliseconds; 0 (follow at
// once) for a time of 0.
inline float smoothingCoefficient(float milliseconds, float sampleRate) {
    return milliseconds > 0.0f ? std::exp(-1.0f / (milliseconds * 0.001f * sampleRate)) : 0.0f;
}

// One step of g := c * g + (1 - c) * target.
inline float followTarget(float gain, float target, float coefficient) {
    return coefficient * gain + (1.0f - coefficient) * target;
}

// Per-sample step of a crossfade gain that runs from 1 to 0 in `milliseconds` (rounded to whole samples);
// 2 for a time of 0, so that the crossfade is over after one sample.
inline float crossfadeStep(float milliseconds, float sampleRate) {
    return milliseconds > 0.0f ? 1.0f / static_cast<float>(static_cast<int>(milliseconds * sampleRate * 0.001f + 0.5f))
                               : 2.0f;
}

// Runs `process(offset, count)` over consecutive slices of at most `capacity` frames, so that a node with
// buffers of a fixed length takes blocks of any length.
template <class Process>
void inSlices(std::size_t frames, std::size_t capacity, Process&& process) {
    for (std::size_t offset = 0; offset < frames && capacity > 0; offset += capacity) {
        process(offset, std::min(capacity, frames - offset));
    }
}

inline float clampSample(float sample) { return std::clamp(sample, -1.0f, 1.0f); }

inline void clampBlock(float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = clampSample(samples[i]);
    }
}

// A level in dB as a linear factor.
inline float decibelsToLinear(float decibels) { return std::pow(10.0f, 0.05f * decibels); }

using dsp::twoPi;

// The Q of a second-order Butterworth section.
inline constexpr float butterworthQ = 0.70710677f;

}  // namespace kestrane::core::nodes
