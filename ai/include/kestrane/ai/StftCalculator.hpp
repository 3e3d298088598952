#pragma once

#include "kestrane/dsp/FFTAlgo.hpp"

#include <complex>
#include <span>
#include <cstddef>
#include <vector>

namespace kestrane::ai {

// The complex spectrum of one periodic-Hann-windowed frame, unscaled, as the voices' feature nodes read it.
// The transform is planned here, at construction, so that a call neither plans nor allocates.
class StftCalculator {
public:
    // One frame per call: analysisLength must equal windowLength (std::invalid_argument otherwise, and for a
    // window the real transform does not take).
    StftCalculator(std::size_t analysisLength, std::size_t windowLength, std::size_t hop);

    // Reads windowLength samples from input.
    void compute(const float* input);

    // The last call's bins (binCount of them), read where the transform left them; valid until the next call.
    std::span<const std::complex<float>> spectrum() const noexcept { return spectrum_; }
    const std::vector<float>& window() const noexcept { return window_; }
    std::size_t binCount() const noexcept { return binCount_; }

private:
    std::size_t windowLength_;
    std::size_t binCount_;
    std::vector<float> window_;
    core::FFTAlgo fft_;
    std::span<float> frame_;  // the transform's own input buffer
    std::span<const std::complex<float>> spectrum_;
};

}  // namespace kestrane::ai
