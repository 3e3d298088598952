#pragma once

#include "kestrane/dsp/FFTAlgo.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kestrane::dsp {

// Fundamental frequency of one frame of 16-bit samples by the YIN method: difference function,
// cumulative mean normalised difference, absolute threshold and parabolic refinement.
class YinPitchEstimator {
public:
    // Frames of `frameSize` samples; sizes below 2 leave no lag to search and throw std::bad_alloc.
    explicit YinPitchEstimator(unsigned frameSize);

    // Frequency in Hz, truncated toward zero, or -1 when no period is found. `samples` holds at least
    // frameSize - 1 samples (a full frame in practice).
    int estimate(const std::vector<std::int16_t>& samples, float sampleRate);

    // The difference function d[tau] = sum over j < w of (x[j] - x[j + tau])^2, for tau < w, added to
    // `difference`: summed directly (w^2 steps), or through a real FFT of 2w points (the cross term as a
    // correlation, the energies as running sums), which the estimator uses whenever the transform takes
    // 2w. Both agree to float precision.
    static void addDirectDifference(const std::int16_t* x, std::span<float> difference);
    void addFftDifference(const std::int16_t* x, std::span<float> difference);

private:
    int findPeriod(float sampleRate) const;

    std::vector<float> difference_;
    // Only when the transform takes twice the lag count: the FFT, and the spectrum of the frame's first half.
    std::unique_ptr<core::FFTAlgo> fft_;
    std::vector<float> firstHalfSpectrum_;
};

}  // namespace kestrane::dsp
