#pragma once

#include "kestrane/signal/MelFeatureCalculator.hpp"

#include <span>
#include <vector>

namespace kestrane::ai {

// The mel frame of a voice's input window: its first windowLength samples, zero-padded to the FFT size.
// 128 bands give plain levels with loudness support (the MFCC frame); other counts a normalised window.
struct MelFrameShape {
    int sampleRate = 0, fftSize = 0, windowLength = 0, bands = 0;
    bool normalised = false;  // mode 1: levels mapped to [-1, 1]
    float lowest = 0.0f, highest = 0.0f;
};

class MelFrameAnalyser {
public:
    // Throws what MelFeatureCalculator::configure throws for a shape it has no filterbank for.
    explicit MelFrameAnalyser(const MelFrameShape& shape);

    // window: at least windowLength samples; bands: the shape's band count.
    void analyse(std::span<const float> window, float* bands);
    std::size_t windowLength() const { return static_cast<std::size_t>(windowLength_); }
    signal::MelFeatureCalculator& calculator() { return calculator_; }

private:
    signal::MelFeatureCalculator calculator_;
    std::vector<float> frame_;
    int windowLength_;
};

}  // namespace kestrane::ai
