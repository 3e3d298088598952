/*
 * Applies tanh, the logistic function and softmax in place; a count of zero or less changes
 * nothing. Tanh and the logistic run on the active kernel set, softmax is computed here.
 */
#include "kestrane/neural/Activations.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <algorithm>

namespace kestrane::ai::layers {

void nnTanhInPlace(float* values, int count) {
    if (count > 0)
        activeKernels().tanhInPlace(values, count);
}

// The kernels' logistic a run of values at a time, then the layers' rule where it differs: exactly 0 below
// −40 and for NaN.
void nnSigmoidInPlace(float* values, int count) {
    constexpr int run = 64;
    const KernelSet& kernels = activeKernels();
    for (int at = 0; at < count; at += run) {
        const int n = std::min(run, count - at);
        float* part = values + at;
        // The kernel overwrites the run, so the inputs are kept for the test against −40.
        float inputs[run];
        std::copy_n(part, n, inputs);
        kernels.logisticInPlace(part, n);
        for (int i = 0; i < n; ++i)
            part[i] = inputs[i] >= -40.0f ? part[i] : 0.0f;
    }
}

void nnSoftmaxInPlace(float* values, int count) {
    if (count <= 0)
        return;
    float largest = -1e10f;
    for (int i = 0; i < count; ++i)
        largest = values[i] > largest ? values[i] : largest;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        // Subtracting the largest keeps finite exponents at or below 0, so exp cannot overflow.
        // With a largest of 5, an input of −16 becomes exactly 0.
        values[i] = values[i] >= largest - 20.0f ? std::exp(values[i] - largest) : 0.0f;
        sum += values[i];
    }
    const float scale = 1.0f / sum;
    for (int i = 0; i < count; ++i)
        values[i] *= scale;
}

}  // namespace kestrane::ai::layers
