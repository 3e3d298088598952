#pragma once

#include "kestrane/dsp/FftWorkspace.hpp"

#include <complex>
#include <span>

namespace kestrane::core {

struct ComplexFftPlans;

// Complex FFT of length N with its own input, spectrum and output buffers of N interleaved complex values,
// in natural order. Neither direction scales: forward then inverse gives N times the input.
class FFTAlgoComplex {
public:
    static constexpr int constructionLength = 2048;

    FFTAlgoComplex();
    virtual ~FFTAlgoComplex();
    FFTAlgoComplex(const FFTAlgoComplex&) = delete;
    FFTAlgoComplex& operator=(const FFTAlgoComplex&) = delete;

    // As FFTAlgo::prepare, for the complex transform.
    void prepare(int length) { workspace_.prepare(length); }

    // Switches to length, zeroes the buffers and returns the input frame for the caller to fill.
    // Throws std::invalid_argument for a length the complex transform does not take.
    std::span<std::complex<float>> init(int length) { return workspace_.init(length); }

    // Transforms the first N values of input (missing ones count as 0); returns the interleaved spectrum.
    float* forward(std::span<const std::complex<float>> input);

    // Transforms the spectrum back (the one forward returned, edited in place; any other pointer is
    // copied into it first) and returns the N interleaved complex output values.
    float* inverse(float* spectrum);

    int getSize() const noexcept { return workspace_.length(); }

private:
    FftWorkspace<std::complex<float>, ComplexFftPlans> workspace_;
};

}  // namespace kestrane::core
