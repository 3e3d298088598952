#include "kestrane/ai/KsAiEndToEndFftBuffer.hpp"

#include <algorithm>
#include <stdexcept>

namespace kestrane::ai {
namespace {

std::uint64_t requirePositive(std::uint64_t value, const char* name) {
    if (value == 0) {
        throw std::runtime_error(std::string("KsAiEndToEndFftBuffer constructor => ") + name +
                                 " must be greater than zero");
    }
    return value;
}

}  // namespace

KsAiEndToEndFftBuffer::KsAiEndToEndFftBuffer(std::uint64_t bufferCapacity, std::uint64_t nBins,
                                             std::uint64_t nTimesteps, std::uint64_t initialCount)
    : bufferCapacity_(requirePositive(bufferCapacity, "bufferCapacity")),
      nBins_(requirePositive(nBins, "nBins")),
      nTimesteps_(requirePositive(nTimesteps, "nTimesteps")),
      initialCount_(initialCount),
      count_(initialCount),
      rows_(nBins, std::vector<float>(bufferCapacity * nTimesteps, 0.0f)) {}

void KsAiEndToEndFftBuffer::reset() {
    for (std::vector<float>& row : rows_) {
        std::fill(row.begin(), row.end(), 0.0f);
    }
    count_ = initialCount_;
}

std::uint64_t KsAiEndToEndFftBuffer::push(const std::vector<std::vector<float>>& frame) {
    const auto step = static_cast<std::ptrdiff_t>(nTimesteps_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::vector<float>& row = rows_[i];
        std::copy(row.begin() + step, row.end(), row.begin());
        std::copy_n(frame[i].begin(), nTimesteps_, row.end() - step);
    }
    if (count_ < bufferCapacity_) {
        ++count_;
    }
    return count_;
}

}  // namespace kestrane::ai
