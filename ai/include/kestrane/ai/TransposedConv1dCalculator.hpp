#pragma once

#include <cstddef>
#include <vector>

namespace kestrane::ai {

// A transposed 1-D convolution of channelCount input rows with one kernel row each, summed into one output
// row: the overlap-add of an inverse transform whose kernel is its windowed basis. The envelope it keeps is
// the overlap of the squared windows, which the caller divides by.
class TransposedConv1dCalculator {
public:
    using Weights = std::vector<std::vector<std::vector<float>>>;  // [channel][row][tap]; only row 0 is used

    // std::runtime_error for weights without a channel or with a first channel without rows.
    TransposedConv1dCalculator(std::size_t stride, std::size_t kernelSize, std::size_t binCount,
                               std::size_t inputLength, const Weights& weights, const std::vector<float>& envelope);

    // Adds the convolution of input (one row of inputLength values per channel) into output, which the
    // caller zeroed and sized to outputLength. std::runtime_error when the row count is not the channel count.
    void execute(const std::vector<std::vector<float>>& input, std::vector<float>& output) const;

    std::size_t outputLength() const noexcept { return outputLength_; }
    std::size_t kernelLength() const noexcept { return kernelLength_; }
    std::size_t scale() const noexcept { return scale_; }
    const std::vector<float>& envelope() const noexcept { return envelope_; }
    // The input area callers fill: binCount rows of real parts, then binCount rows of imaginary parts.
    std::vector<std::vector<float>>& channels() noexcept { return channels_; }

private:
    Weights weights_;
    std::size_t stride_;
    std::size_t channelCount_;
    std::size_t kernelLength_ = 0;
    std::size_t binCount_ = 0;
    std::size_t inputLength_ = 0;
    std::size_t outputLength_ = 0;
    std::size_t scale_ = 0;
    std::vector<float> envelope_;
    std::vector<std::vector<float>> channels_;
};

}  // namespace kestrane::ai
