#pragma once

#include "kestrane/dsp/FFTAlgoComplex.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <span>

namespace kestrane::dsp {

// The framing and arithmetic of the spectral vocoders: two signals are cut into Hann-windowed frames of
// N samples (one every N / overlap), and each output frame takes the magnitudes of the first (doubled)
// with the phases of the second, is transformed back from its positive frequencies and overlap-added.
// Where both signals are the same, the output is 1.5 times the input, N samples late.
// An optional third signal is only delayed alongside, so that it lines up with the output. Sized for
// frames of up to 2048 samples, all buffers fixed: running and changing the frame length allocate nothing.
class SpectralCrossSynthesis {
public:
    static constexpr int largestFrame = 2048;
    static constexpr int smallestFrame = 16;

    SpectralCrossSynthesis();

    // Frame length from the next frame on (a power of two in [16, 2048]); queues and accumulator stay.
    void setFrameLength(int length);
    int frameLength() const noexcept { return length_; }

    // Takes one sample of each signal per frame of the block and gives the output (and, with a third
    // signal, that signal delayed alike); output may alias magnitudeSource.
    void run(const float* magnitudeSource, const float* phaseSource, float* output, std::size_t frames, int overlap,
             float sampleRate);
    void run(const float* magnitudeSource, const float* phaseSource, const float* delayed, float* output,
             float* delayedOutput, std::size_t frames, int overlap, float sampleRate);

private:
    void runFrame(int overlap, float sampleRate, bool withDelayed);

    int length_ = 0;
    int rover_ = 0;
    core::FFTAlgoComplex magnitudeFft_;
    core::FFTAlgoComplex phaseFft_;
    std::span<std::complex<float>> magnitudeFrame_;
    std::span<std::complex<float>> phaseFrame_;
    std::array<double, largestFrame> window_{};
    std::array<float, largestFrame> magnitudeQueue_{};
    std::array<float, largestFrame> phaseQueue_{};
    std::array<float, largestFrame> delayedQueue_{};
    std::array<float, largestFrame> outputQueue_{};
    std::array<float, largestFrame> delayedOutputQueue_{};
    std::array<float, 2 * largestFrame> accumulator_{};
    std::array<float, largestFrame / 2 + 1> magnitude_{};
    std::array<float, largestFrame / 2 + 1> frequency_{};
};

}  // namespace kestrane::dsp
