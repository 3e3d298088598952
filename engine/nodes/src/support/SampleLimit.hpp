#pragma once

#include <cmath>

namespace kestrane::core::nodes {

// The limit of nodes that keep their output within full scale: [-1, 1], a NaN becoming -1.
inline float limitSample(float sample) {
    if (std::isnan(sample)) {
        return -1.0f;
    }
    return sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
}

}  // namespace kestrane::core::nodes
