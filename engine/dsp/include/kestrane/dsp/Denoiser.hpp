#pragma once

#include <cstddef>
#include <memory>

namespace kestrane::dsp {

// Noise suppression on fixed frames of 16-bit-scaled samples (full scale 32767). The engine's one
// implementation is speexdsp's preprocessor; the noise-suppression node's model choices all lead to it.
class Denoiser {
public:
    virtual ~Denoiser() = default;

    // Denoises one frame of frameSize() samples from `input` into `output` (they may be the same).
    virtual void process(const float* input, float* output) = 0;
    // The most the noise is lowered by, in dB (positive).
    virtual void setMaximumAttenuation(float decibels) = 0;
    // Forgets what it learnt of the noise.
    virtual void restart() = 0;
    virtual std::size_t frameSize() const = 0;
};

// speexdsp's preprocessor with only its noise suppression on. Allocates on construction and restart.
std::unique_ptr<Denoiser> makeSpeexDenoiser(std::size_t frameSize, float sampleRate);

}  // namespace kestrane::dsp
