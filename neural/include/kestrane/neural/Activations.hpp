#pragma once

#include <cmath>

namespace kestrane::ai::layers {

// The layers' logistic sigmoid: exactly 0 below −40, and for NaN.
inline float sigmoid(float v) { return v >= -40.0f ? 1.0f / (1.0f + std::exp(-v)) : 0.0f; }

// Each replaces the first `count` values in place; a count of 0 or less does nothing.
void nnTanhInPlace(float* values, int count);
void nnSigmoidInPlace(float* values, int count);
// Values more than 20 below the largest become exactly 0 before the sum is normalised.
void nnSoftmaxInPlace(float* values, int count);

}  // namespace kestrane::ai::layers
