#include "kestrane/ai/TransposedConv1dCalculator.hpp"

#ifdef __FMA__
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

// out[j x stride + k] += kernel[k] x row[j], each product fused, for every column j and tap k.
void addScaledKernels(const float* kernel, std::size_t taps, const float* row, std::size_t columns, std::size_t stride,
                      float* out) {
    constexpr std::size_t builtInTaps = 16, builtInStride = 4;
    if (taps != builtInTaps || stride != builtInStride) {
        for (std::size_t j = 0; j < columns; ++j) {
            for (std::size_t k = 0; k < taps; ++k) {
                out[j * stride + k] = std::fma(kernel[k], row[j], out[j * stride + k]);
            }
        }
        return;
    }
    // The built-in kernel as four groups of four taps, one pass of the columns per group: a pass adds a
    // vector of four to each stride of the output once, so no sum waits on the one just stored beside it.
    // Groups run from the last to the first, which keeps every output's terms in the column order above.
    for (std::size_t group = builtInTaps / builtInStride; group-- > 0;) {
        const float* taps4 = kernel + group * builtInStride;
        float* base = out + group * builtInStride;
#ifdef __FMA__
        const __m128 weights = _mm_loadu_ps(taps4);
        for (std::size_t j = 0; j < columns; ++j) {
            float* target = base + j * builtInStride;
            _mm_storeu_ps(target, _mm_fmadd_ps(weights, _mm_set1_ps(row[j]), _mm_loadu_ps(target)));
        }
#else
        for (std::size_t j = 0; j < columns; ++j) {
            for (std::size_t r = 0; r < builtInStride; ++r) {
                base[j * builtInStride + r] = std::fma(taps4[r], row[j], base[j * builtInStride + r]);
            }
        }
#endif
    }
}

}  // namespace

TransposedConv1dCalculator::TransposedConv1dCalculator(std::size_t stride, std::size_t kernelSize,
                                                       std::size_t binCount, std::size_t inputLength,
                                                       const Weights& weights, const std::vector<float>& envelope)
    : weights_(weights), stride_(stride), channelCount_(weights.size()) {
    if (channelCount_ == 0) {
        throw std::runtime_error(
            "TransposedConv1dCalculator constructor => weights matrix first dimension must be at least 1");
    }
    if (weights_.front().empty()) {
        throw std::runtime_error(
            "TransposedConv1dCalculator constructor => weights matrix second dimension must be at least 1");
    }
    kernelLength_ = weights_.front().front().size();
    binCount_ = binCount;
    inputLength_ = inputLength;
    outputLength_ = inputLength == 0 ? 0 : stride_ * (inputLength - 1) + kernelLength_;
    scale_ = stride == 0 ? 0 : kernelSize / stride;
    envelope_ = envelope;
    channels_.assign(2 * binCount_, std::vector<float>(inputLength_, 0.0f));
}

void TransposedConv1dCalculator::execute(const std::vector<std::vector<float>>& input,
                                         std::vector<float>& output) const {
    if (input.size() != channelCount_) {
        throw std::runtime_error(
            "TransposedConv1dCalculator::execute => input second dimension must be equal to number of channels "
            "(value " +
            std::to_string(input.empty() ? 0 : input.front().size()) + " != " + std::to_string(channelCount_) +
            " channels");
    }
    if (output.size() < outputLength_) {
        throw std::runtime_error("TransposedConv1dCalculator::execute => output of " + std::to_string(output.size()) +
                                 " values is shorter than the " + std::to_string(outputLength_) + " it takes");
    }
    // Rows and kernels longer than the calculator was made for are read only as far as it was made for.
    for (std::size_t i = 0; i < channelCount_; ++i) {
        const std::vector<float>& kernel = weights_[i][0];
        const std::size_t taps = std::min(kernel.size(), kernelLength_);
        const std::vector<float>& row = input[i];
        const std::size_t columns = std::min(row.size(), inputLength_);
        addScaledKernels(kernel.data(), taps, row.data(), columns, stride_, output.data());
    }
}

}  // namespace kestrane::ai
