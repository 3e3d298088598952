#pragma once

#include "kestrane/neural/WindowedUpsampler.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace kestrane::ai {

// 2 · (1 / (e^-x + 1))^ln10 + 1e-7: the scaling of raw network outputs into amplitudes.
float expSigmoid(float x);

// A bank of H harmonics of F0 whose amplitudes follow a normalised distribution, one block of M samples
// per frame of controls; the previous frame's controls are cross-faded into the current ones across the
// block and each harmonic's phase runs on across blocks. Nothing allocates after construction.
class HarmonicSynth {
public:
    HarmonicSynth(std::size_t harmonicCount, int sampleRate, std::size_t blockSize);

    // distributionRaw holds H values. The first frame after construction or reset only records itself.
    void processFrame(float f0, float gate, float amplitudeRaw, float phaseStep, float threshold,
                      std::span<const float> distributionRaw);
    void reset();
    const std::vector<float>& output() const { return output_; }

private:
    void render();

    std::size_t harmonics_;
    int sampleRate_;
    std::size_t blockSize_;
    std::size_t previous_ = 0;
    std::size_t current_ = 0;
    std::vector<float> frequencies_;   // 2 slots of H
    std::vector<float> amplitudes_;    // 2 slots of H
    std::vector<float> phaseOffsets_;  // 2 slots of H
    float gateValues_[2] = {0.0f, 0.0f};
    std::vector<float> distribution_;
    std::vector<float> sampleFrequencies_;  // M rows of H
    std::vector<float> samplePhaseOffsets_;
    std::vector<float> sampleAmplitudes_;  // 2M rows of H
    std::vector<float> phases_;            // H running phases
    std::vector<float> carriedPhases_;
    layers::WindowedUpsampler upsampler_;
    std::vector<float> output_;
};

}  // namespace kestrane::ai
