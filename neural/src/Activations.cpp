#include "kestrane/neural/Activations.hpp"

#include "kestrane/neural/Kernels.hpp"

namespace kestrane::ai::layers {

void nnTanhInPlace(float* values, int count) {
    if (count > 0)
        activeKernels().tanhInPlace(values, count);
}

void nnSigmoidInPlace(float* values, int count) {
    for (int i = 0; i < count; ++i)
        values[i] = sigmoid(values[i]);
}

void nnSoftmaxInPlace(float* values, int count) {
    if (count <= 0)
        return;
    float largest = -1e10f;
    for (int i = 0; i < count; ++i)
        largest = values[i] > largest ? values[i] : largest;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        values[i] = values[i] >= largest - 20.0f ? std::exp(values[i] - largest) : 0.0f;
        sum += values[i];
    }
    const float scale = 1.0f / sum;
    for (int i = 0; i < count; ++i)
        values[i] *= scale;
}

}  // namespace kestrane::ai::layers
