#pragma once

#include <algorithm>

namespace kestrane::core::nodes {

// Voice documents give frequencies up to 20 kHz whatever rate the engine runs at, and a filter designed
// at or above half the rate has its poles outside the unit circle. Designs use the frequency limited to
// just below the Nyquist frequency (not a number gives the lower bound); the setting keeps its value.
inline float designFrequency(float hz, float sampleRate, float lowest = 1.0f) {
    if (!(hz >= lowest)) {
        return lowest;
    }
    return std::min(hz, 0.49f * sampleRate);
}

}  // namespace kestrane::core::nodes
