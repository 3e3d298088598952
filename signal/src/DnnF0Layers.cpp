#include "kestrane/signal/DnnF0Layers.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrane::signal {

namespace {

constexpr int dual8bitBlock = 512;

// Encodings write into this thread's scratch, sized once on first use: layers on different threads never
// share it, and no frame allocates.
std::vector<float>& encodingScratch() {
    thread_local std::vector<float> scratch(std::max(dnnf0EncodedInputs * dual8bitBlock, dnnf0OneHotValues));
    return scratch;
}

// Two one-hot bytes (mode 1) or a one-hot high byte and the low byte scaled to [-1, 1] (mode 2) of the input
// quantised to 16 bits. Returns the encoded length, 0 for an unknown mode.
int encodeDual8bit(const float* input, int inputCount, int mode, float* encoded) {
    const int block = mode == 1 ? 512 : mode == 2 ? 257 : 0;
    for (int k = 0; k < inputCount && block > 0; ++k) {
        float q = std::round((1.0f + input[k]) * 0.5f * 65535.0f);
        q = std::clamp(q, 0.0f, 65535.0f);  // NaN stays NaN and is caught below
        if (std::isnan(q))
            q = 0.0f;
        const int high = static_cast<int>(q * 0.00390625f);
        const int low = static_cast<int>(q - static_cast<float>(high * 256));
        float* values = encoded + k * block;
        std::fill(values, values + block, 0.0f);
        values[high] = 1.0f;
        if (mode == 1) {
            values[256 + low] = 1.0f;
        } else {
            values[256] = static_cast<float>(low) / 255.0f * 2.0f - 1.0f;
        }
    }
    return block * inputCount;
}

// Triangles one bin spacing wide on each side of bin centres spread evenly over [-1, 1].
int encodeCoarse(const float* input, int inputCount, int bins, float* encoded) {
    const float spacing = static_cast<float>(bins - 1);
    for (int k = 0; k < inputCount; ++k) {
        for (int j = 0; j < bins; ++j) {
            const float centre = 2.0f * static_cast<float>(j) / spacing - 1.0f;
            encoded[k * bins + j] = std::max(0.0f, 1.0f - spacing * 0.5f * std::abs(input[k] - centre));
        }
    }
    return bins * inputCount;
}

// One block of `slots` values per input with a 1 at the nearest slot, then every input's residual from it.
int encodeHardOneHot(const float* input, int inputCount, int slots, float* encoded) {
    for (int k = 0; k < inputCount; ++k) {
        double position = std::round((input[k] + 1.0) * 0.5 * (slots - 1));
        if (!(position >= 0.0))
            position = 0.0;  // NaN and values below -1
        const int m = static_cast<int>(std::min(position, static_cast<double>(slots - 1)));
        float* block = encoded + k * slots;
        std::fill(block, block + slots, 0.0f);
        block[m] = 1.0f;
        encoded[inputCount * slots + k] =
            input[k] - (static_cast<float>(m) / static_cast<float>(slots - 1) * 2.0f - 1.0f);
    }
    return inputCount * (slots + 1);
}

void finishOutput(float* output, int o, float sum, const float* biases, bool accumulate) {
    if (biases != nullptr)
        sum += biases[o];
    if (accumulate)
        sum += output[o];
    output[o] = sum;
}

// The soft one-hot layer gathers the two weights around each input's fractional slot instead of
// multiplying a mostly zero vector.
void denseSoftOneHot(const float* input, float* output, const float* weights, const float* biases, int inputCount,
                     int outputCount, int slots, bool accumulate) {
    const std::size_t n = static_cast<std::size_t>(inputCount) * slots;
    const float top = static_cast<float>(slots - 1);
    for (int o = 0; o < outputCount; ++o) {
        const float* row = weights + o * n;
        float sum = 0.0f;
        for (int k = 0; k < inputCount; ++k) {
            const auto p = static_cast<float>((input[k] + 1.0) * 0.5 * (slots - 1));
            float t = top > p ? p : top;
            t = t > 0.0f ? t : 0.0f;
            const int index = static_cast<int>(std::floor(t));
            const float fraction = index == slots - 1 ? 0.0f : t - static_cast<float>(index);
            const float* slot = row + static_cast<std::size_t>(k) * slots + index;
            sum += (1.0f - fraction) * slot[0];
            if (index < slots - 1)
                sum += fraction * slot[1];
        }
        finishOutput(output, o, sum, biases, accumulate);
    }
}

}  // namespace

bool dnnf0Dense(const float* input, float* output, const float* weights, const float* biases, int inputCount,
                int outputCount, const DnnF0DenseOptions& options) {
    if (options.oneHotNotImplemented)
        return false;
    const float* in = input;
    int n = inputCount;
    if (options.dual8bitMode >= 1) {
        if (inputCount > dnnf0EncodedInputs || options.dual8bitMode > 2)
            return false;
        n = encodeDual8bit(input, inputCount, options.dual8bitMode, encodingScratch().data());
        in = encodingScratch().data();
    } else if (options.coarseBins >= 1) {
        if (inputCount > dnnf0EncodedInputs || options.coarseBins < 2 || options.coarseBins > dnnf0CoarseBins)
            return false;
        n = encodeCoarse(input, inputCount, options.coarseBins, encodingScratch().data());
        in = encodingScratch().data();
    } else if (options.oneHotSize > 0) {
        denseSoftOneHot(input, output, weights, biases, inputCount, outputCount, options.oneHotSize,
                        options.accumulate);
        return true;
    } else if (options.oneHotSize < 0) {
        const int slots = -options.oneHotSize;
        if (slots < 2 || static_cast<long long>(inputCount) * (slots + 1) > dnnf0OneHotValues)
            return false;
        n = encodeHardOneHot(input, inputCount, slots, encodingScratch().data());
        in = encodingScratch().data();
    }

    int first = 0, last = n;
    std::size_t rowStart = 0;
    if (options.rowOffset >= 0) {
        rowStart = static_cast<std::size_t>(options.rowOffset);
    } else if (options.rangeStart >= 0 || options.rangeEnd > -1) {
        first = std::max(options.rangeStart, 0);
        last = options.rangeEnd > -1 ? std::min(options.rangeEnd, n) : n;
    }
    // Outputs go through a small block of sums, so an accumulating layer still reads its previous output
    // after the bias.
    constexpr int chunk = 64;
    float sums[chunk];
    for (int o = 0; o < outputCount; o += chunk) {
        const int rows = std::min(chunk, outputCount - o);
        ai::layers::activeKernels().matrixVector(weights + (rowStart + o) * n + first, static_cast<std::size_t>(n),
                                                 rows, last - first, in + first, sums, false);
        for (int r = 0; r < rows; ++r)
            finishOutput(output, o + r, sums[r], biases, options.accumulate);
    }
    return true;
}

void dnnf0LeakyRelu(float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (values[i] < 0.0f)
            values[i] *= 0.2f;
    }
}

}  // namespace kestrane::signal
