#pragma once

#include <cmath>

namespace kestrane::dsp {

// An RMS that forgets old samples by a factor per sample: the weight of a new sample starts at 1 (the
// first sample gives its own magnitude) and tends to 1 - forgetting.
struct RunningRms {
    float weight = 0.0f;
    float value = 0.0f;

    void add(float x, float forgetting) {
        weight = forgetting * weight + 1.0f;
        value = std::sqrt(value * value * (1.0f - 1.0f / weight) + x * x / weight);
    }
};

}  // namespace kestrane::dsp
