#pragma once

#include "kestrane/dsp/SampleSanitizer.hpp"

#include <cmath>
#include <cstddef>

namespace kestrane::core::nodes {

// The limit of nodes that keep their output within full scale: [-1, 1], a NaN becoming -1.
inline float limitSample(float sample) {
    if (std::isnan(sample)) {
        return -1.0f;
    }
    return sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
}

// Nodes that carry their input into state that outlives the block (filter memories, level followers)
// take it through this first: one sample that is not finite, or absurdly loud, would otherwise stay in
// that state for good or for many seconds.
inline void makeInputSafe(float* samples, std::size_t frames) {
    dsp::sanitizeSamples(samples, frames, dsp::loudestSaneSample);
}

inline void makeInputSafe(float* left, float* right, std::size_t frames) {
    makeInputSafe(left, frames);
    makeInputSafe(right, frames);
}

}  // namespace kestrane::core::nodes
