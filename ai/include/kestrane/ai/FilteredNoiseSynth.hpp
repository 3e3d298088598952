#pragma once

#include "kestrane/dsp/FFTAlgo.hpp"

#include <cstdint>
#include <random>
#include <vector>

namespace kestrane::ai {

// The noise part of the configuration-driven voices' native synthesis: white noise shaped, block by
// block, by a linear-phase filter whose magnitude response is a vector of band magnitudes. The filter is
// built in the frequency domain, the noise convolved with it by FFT, and the convolved frames overlap-added
// so that each block of magnitudes gives one block of output. Everything is made at construction; a block
// allocates nothing.
class FilteredNoiseSynth {
public:
    // The seed value that stands for none: the engine then starts from the system's random device.
    static constexpr float noSeed = 1.17549435e-38f;

    // hop a samples per block, bandCount B magnitudes (at least 3; the filter has e = 2B − 2 taps),
    // extraFrames X earlier frames overlapping each block, windowSize 0 (or above e) for e. Throws
    // std::invalid_argument for sizes outside the limits or a window shorter than the filter.
    FilteredNoiseSynth(int hop, int bandCount, int gateThreshold, int extraFrames, int windowSize, float magnitudeBias,
                       bool noiseOn, float seed);

    // One block from bandCount magnitudes; silent when the gate value is below the threshold (the block's
    // frame still shapes the following blocks).
    void process(const float* magnitudes, int gateValue);
    // Later blocks hold only frames made after the reset; the random engine goes on where it was.
    void reset();
    // Seeds the engine again with the low 32 bits of the seed truncated to 64 bits (saturated beyond
    // them), unless the seed stands for none (or is NaN).
    void reseed(float seed);

    const std::vector<float>& output() const { return output_; }
    int filterLength() const { return filterLength_; }
    int convolvedLength() const { return convolvedLength_; }
    int fftLength() const { return fftLength_; }
    std::size_t overlapLength() const { return overlap_.size(); }
    std::size_t outputOffset() const { return outputOffset_; }
    int frameCount() const { return static_cast<int>(frames_.size()); }

private:
    void makeResponse(const float* magnitudes);

    int hop_;
    int bands_;
    int gateThreshold_;
    float magnitudeBias_;
    bool noiseOn_;
    int filterLength_;     // e
    int convolvedLength_;  // Lc = e + a − 1
    int fftLength_;        // N, the power of two at or above Lc
    std::size_t outputOffset_;
    std::vector<float> window_;  // zero-phase periodic Hann of e values
    std::vector<std::complex<float>> bandSpectrum_;
    std::vector<float> response_;
    std::vector<float> noise_;
    std::vector<std::complex<float>> product_;
    std::vector<std::vector<float>> frames_;  // ring of X + 2 convolved frames, the oldest at frameHead_
    int frameHead_ = 0;
    std::vector<float> overlap_;
    std::vector<float> output_;
    std::mt19937 engine_;
    core::FFTAlgo responseFft_;  // size e
    core::FFTAlgo noiseFft_;     // size N
    core::FFTAlgo filterFft_;    // size N
};

}  // namespace kestrane::ai
