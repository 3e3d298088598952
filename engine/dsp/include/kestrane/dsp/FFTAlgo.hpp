#pragma once

#include "kestrane/dsp/FftWorkspace.hpp"

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace kestrane::core {

struct RealFftPlans;

// Real FFT of length N with its own input, spectrum and output buffers. The spectrum is N/2 + 1
// interleaved complex bins (bin k at floats 2k and 2k + 1) with the imaginary parts of bin 0 and bin N/2
// zero. Neither direction scales: forward then inverse gives N times the input.
class FFTAlgo {
public:
    static constexpr int constructionLength = 2048;

    FFTAlgo();
    virtual ~FFTAlgo();
    FFTAlgo(const FFTAlgo&) = delete;
    FFTAlgo& operator=(const FFTAlgo&) = delete;

    // Makes the transform for length ready and its buffers large enough, without switching to it. Runs
    // off the audio thread; a later init for a prepared length neither plans nor allocates.
    void prepare(int length);

    // Switches to length (preparing it when needed), zeroes the buffers and returns the input frame,
    // which the caller may fill in place and hand to forward. Must come before any transform.
    // Throws std::invalid_argument for a length the real transform does not take.
    std::span<float> init(int length);

    // Transforms the first N samples of frame (missing ones count as 0) and returns the spectrum.
    float* forward(std::span<const float> frame);

    // Transforms the spectrum back and returns the N output samples. The spectrum is the one forward
    // returned, edited in place; any other pointer is copied into it first. Afterwards the spectrum holds
    // the Nyquist value packed beside the DC value (in the imaginary slot of bin 0), bin N/2 cleared.
    float* inverse(float* spectrum);

    // Resizes magnitudes to N and stores the magnitude of every spectrum slot; returns N. Slots above
    // N/2 are never written by forward and give 0.
    std::size_t getMagnitudes(std::vector<float>& magnitudes) const;

    int getSize() const noexcept { return workspace_.length(); }

private:
    FftWorkspace<float, RealFftPlans> workspace_;
    // What the backward transform works on and overwrites, so that the spectrum stays as documented.
    AlignedBuffer<std::complex<float>> consumedSpectrum_;
};

}  // namespace kestrane::core
