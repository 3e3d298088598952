#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kestrane::dsp {

// The loudest sample worth passing on: 12 dB above full scale. Beyond it a level is a fault, not a voice.
inline constexpr float loudestSaneSample = 4.0f;

// A sample from outside, or fed into state that outlives the block, made harmless: not a number and
// infinities become silence, anything else is held within ±ceiling.
inline float sanitizedSample(float sample, float ceiling) {
    return std::isfinite(sample) ? std::clamp(sample, -ceiling, ceiling) : 0.0f;
}

inline void sanitizeSamples(float* samples, std::size_t count, float ceiling) {
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = sanitizedSample(samples[i], ceiling);
    }
}

}  // namespace kestrane::dsp
