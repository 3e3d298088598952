#pragma once

#include <cstdint>
#include <vector>

namespace kestrane::ai::layers {

class LayerWeightsContainer;
struct LoadReport;

// One output frame of a dilated causal convolution. Weights are [tap][output][input]: tap 0 multiplies
// the current input frame, tap j the frame j·dilation steps back, read from a ring of past frames of
// `ringLength` values in which `position` is where the last tap's frame starts. The caller appends the
// input frame after the step (appendToRing). A gap table with nnz ≥ 1 selects the sparse form: per tap and
// output a row of nnz kept weights walked over that tap's frame. A null bias adds nothing.
struct CausalConvTaps {
    int taps = 2;
    int dilation = 1;
    int nIn = 0;
    int nOut = 0;
    bool interleaved = false;  // dense weights interleaved tap by tap for the active kernels (KernelSet::interleave)
};
void nnCausalConv1d(const float* input, const float* ring, int position, int ringLength, float* output,
                    const CausalConvTaps& shape, const float* weights, const float* bias,
                    const std::int32_t* gapTable = nullptr, int nnz = 0);

// The dense step under its own name, as the WaveNet blocks call it.
inline void nnDilatedCausalConv(const float* input, const float* ring, int position, int ringLength, float* output,
                                const CausalConvTaps& shape, const float* weights, const float* bias) {
    nnCausalConv1d(input, ring, position, ringLength, output, shape, weights, bias);
}

// Copies the frame to the ring at `position` and moves the position on by its length, modulo the ring.
void appendToRing(const float* frame, int frameLength, float* ring, int ringLength, int& position);

// start + Σ_{i < layerCount} (kernel − 1)·2^(i mod cycle).
int nnReceptiveField(int layerCount, int cycle, int start, int kernel);

// output[i] = Σ_j buffers[j][i], summed in order of j; zeros for no buffers.
void nnSumBuffers(const float* const* buffers, float* output, int bufferCount, int n);

// A stand-alone causal convolution with its own ring, dilation 1, always dense.
struct CausalConvLayer {
    CausalConvTaps shape;
    std::vector<float> weights, bias;
    std::vector<float> ring;
    int position = 0;
};
// Loads the layer named exactly `name` (rows taps·nIn, cols nOut); taps below 2 are refused with
// std::invalid_argument, since a width-one convolution has no past.
CausalConvLayer createCausalConvLayer(LayerWeightsContainer& container, const char* name, int nIn, int nOut, int taps,
                                      LoadReport& report);
void runCausalConvLayer(const float* input, float* output, CausalConvLayer& layer);

}  // namespace kestrane::ai::layers
