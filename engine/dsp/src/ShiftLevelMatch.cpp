#include "kestrane/dsp/ShiftLevelMatch.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::dsp {
namespace {

// The time the recent energies look back over, in frame lengths: about half a second at 2048 points. Speech
// needs that long: over a tenth of a second the formants' voice still came out half a decibel louder.
constexpr double memoryInFrames = 10.0;

}  // namespace

ShiftLevelMatch::ShiftLevelMatch() {
    for (int length = smallestFrame; length <= OverlapAddWindow::largestFrame; length *= 2) {
        fft_.prepare(length);
    }
}

void ShiftLevelMatch::reset() {
    reference_ = Signal{};
    shifted_ = Signal{};
}

void ShiftLevelMatch::add(Signal& signal, const float* spectrum, int hop, double keep) {
    // The inverse copies a spectrum it does not own before it transforms it: the caller's stays as it is.
    const float* samples = fft_.inverse(const_cast<float*>(spectrum));
    for (int k = 0; k < length_; ++k) {
        signal.accumulator[k] += samples[k] * window_[k];
    }
    double energy = 0.0;
    for (int k = 0; k < hop; ++k) {
        energy += signal.accumulator[k] * signal.accumulator[k];
    }
    std::copy(signal.accumulator.begin() + hop, signal.accumulator.begin() + length_, signal.accumulator.begin());
    std::fill(signal.accumulator.begin() + (length_ - hop), signal.accumulator.begin() + length_, 0.0);
    signal.recentEnergy = signal.recentEnergy * keep + energy;
}

float ShiftLevelMatch::gainFor(const float* reference, const float* shifted, int fftSize, int hop) {
    if (fftSize < smallestFrame || fftSize > OverlapAddWindow::largestFrame || (fftSize & (fftSize - 1)) != 0 ||
        hop < 1 || hop > fftSize) {
        return 1.0f;
    }
    if (fftSize != length_) {
        fft_.init(fftSize);
        window_.plan(fftSize);
        length_ = fftSize;
        reset();
    }
    const double keep = std::exp(-static_cast<double>(hop) / (memoryInFrames * fftSize));
    add(reference_, reference, hop, keep);
    add(shifted_, shifted, hop, keep);
    if (!std::isfinite(reference_.recentEnergy) || !std::isfinite(shifted_.recentEnergy)) {
        reset();
        return 1.0f;
    }
    if (!(shifted_.recentEnergy > reference_.recentEnergy)) {
        return 1.0f;
    }
    return static_cast<float>(std::sqrt(reference_.recentEnergy / shifted_.recentEnergy));
}

}  // namespace kestrane::dsp
