#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane::ai {

// The last bufferCapacity spectrogram frames of the network, side by side per bin, oldest first: row i
// holds bin i, frame f at positions f x nTimesteps up to (f + 1) x nTimesteps.
class KsAiEndToEndFftBuffer {
public:
    // std::runtime_error for a capacity, bin count or timestep count of zero (checked in that order).
    KsAiEndToEndFftBuffer(std::uint64_t bufferCapacity, std::uint64_t nBins, std::uint64_t nTimesteps,
                          std::uint64_t initialCount);

    void reset();
    bool isFull() const noexcept { return count_ >= bufferCapacity_; }
    // Drops the oldest frame and appends frame (nBins rows of nTimesteps values); returns the frame count.
    std::uint64_t push(const std::vector<std::vector<float>>& frame);

    const std::vector<std::vector<float>>& rows() const noexcept { return rows_; }

private:
    std::uint64_t bufferCapacity_;
    std::uint64_t nBins_;
    std::uint64_t nTimesteps_;
    std::uint64_t initialCount_;
    std::uint64_t count_;
    std::vector<std::vector<float>> rows_;
};

}  // namespace kestrane::ai
