/*
 * Runs a causal convolution one frame per call: the output is the sum of one matrix product per
 * tap, tap 0 on the current frame and later taps on past frames held in a flat ring. A layer is
 * created with its weights loaded and its ring zeroed; each run reads the ring first and appends
 * the current frame afterwards, so calls must follow time order. Two helpers give the receptive
 * field of a layer stack and the sum of several buffers.
 */
#include "kestrane/neural/CausalConvolution.hpp"

#include "kestrane/neural/DenseLayers.hpp"
#include "kestrane/neural/Kernels.hpp"
#include "kestrane/neural/LayerWeights.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kestrane::ai::layers {

void nnCausalConv1d(const float* input, const float* ring, int position, int ringLength, float* output,
                    const CausalConvTaps& shape, const float* weights, const float* bias, const std::int32_t* gapTable,
                    int nnz) {
    if (shape.nOut <= 0)
        return;
    const KernelSet& kernels = activeKernels();
    const bool sparse = gapTable != nullptr && nnz >= 1;
    // Weights of one tap; tap j starts at j · tapSize, in the gap table as well. A gap table
    // without a positive nnz counts as dense.
    const std::size_t tapSize = static_cast<std::size_t>(shape.nOut) * (sparse ? nnz : shape.nIn);
    for (int j = 0; j < std::max(shape.taps, 1); ++j) {
        const float* frame = input;
        if (j > 0 && ringLength <= 0)
            break;  // no past frames to read: the sum stays that of the current one
        if (j > 0) {
            // Tap K−1 starts at the position; each tap nearer the present dilation frames later.
            const long long offset = static_cast<long long>(shape.taps - 1 - j) * shape.dilation * shape.nIn;
            // With 3 taps, dilation 1, 4 inputs, a ring of 8 and position 4, tap 2 reads from 4,
            // the oldest frame, and tap 1 from (4 + 4 + 8) % 8 = 0, the newest.
            frame = ring + (offset + position + ringLength) % ringLength;
        }
        // Tap 0 overwrites the output, so its old content does not matter.
        const bool accumulate = j > 0;
        if (sparse) {
            sparseRowProducts(weights + j * tapSize, gapTable + j * tapSize, nnz, shape.nOut, frame, output,
                              accumulate);
        } else if (shape.interleaved) {
            kernels.interleavedMatrixVector(weights + j * tapSize, shape.nOut, shape.nIn, frame, output, accumulate);
        } else {
            kernels.matrixVector(weights + j * tapSize, static_cast<std::size_t>(shape.nIn), shape.nOut, shape.nIn,
                                 frame, output, accumulate);
        }
    }
    if (bias != nullptr) {
        for (int o = 0; o < shape.nOut; ++o)
            output[o] += bias[o];
    }
}

void appendToRing(const float* frame, int frameLength, float* ring, int ringLength, int& position) {
    if (ringLength <= 0)
        return;
    // The copy does not wrap: the ring must be a whole number of frames and the position a
    // multiple of the frame length.
    std::memcpy(ring + position, frame, sizeof(float) * static_cast<std::size_t>(frameLength));
    position = (position + frameLength) % ringLength;
}

// Dilations double within a cycle and restart at 1. With start 1, kernel 3, cycle 2 and 4 layers
// they are 1, 2, 1, 2, giving 1 + 2 · 6 = 13.
int nnReceptiveField(int layerCount, int cycle, int start, int kernel) {
    int field = start;
    for (int i = 0; i < layerCount; ++i)
        field += (kernel - 1) * static_cast<int>(std::pow(2.0, i % cycle));
    return field;
}

void nnSumBuffers(const float* const* buffers, float* output, int bufferCount, int n) {
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < bufferCount; ++j)
            sum += buffers[j][i];
        // Stored only once the sum for i is complete, so the output may be one of the buffers.
        output[i] = sum;
    }
}

CausalConvLayer createCausalConvLayer(LayerWeightsContainer& container, const char* name, int nIn, int nOut, int taps,
                                      LoadReport& report) {
    if (taps < 2 || nIn < 0 || nOut < 0)
        throw std::invalid_argument(std::string("The causal convolution ") + name +
                                    " needs at least 2 taps and no negative channel count");
    CausalConvLayer layer;
    layer.shape = {taps, 1, nIn, nOut};
    LayerTensors tensors;
    loadLayer(container, name, LoadRequest::vectors(taps * nIn, nOut), tensors, report);
    layer.weights = std::move(tensors.weights);
    layer.bias = std::move(tensors.bias);
    // Only the past frames need room, as tap 0 reads the input directly. The zeros act as the past
    // before the first call.
    layer.ring.assign(static_cast<std::size_t>(taps - 1) * nIn, 0.0f);
    return layer;
}

void runCausalConvLayer(const float* input, float* output, CausalConvLayer& layer) {
    const int ringLength = static_cast<int>(layer.ring.size());
    nnCausalConv1d(input, layer.ring.data(), layer.position, ringLength, output, layer.shape, layer.weights.data(),
                   layer.bias.empty() ? nullptr : layer.bias.data());
    // Appending overwrites the oldest frame, which the last tap still needed in the product above.
    appendToRing(input, layer.shape.nIn, layer.ring.data(), ringLength, layer.position);
}

}  // namespace kestrane::ai::layers
