#include "kestrane/ai/TransposedConv1dCalculator.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::ai {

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
        for (std::size_t j = 0; j < columns; ++j) {
            float* out = output.data() + j * stride_;
            for (std::size_t k = 0; k < taps; ++k) {
                out[k] = std::fma(kernel[k], row[j], out[k]);
            }
        }
    }
}

}  // namespace kestrane::ai
