/*
 * Computes tones and noise one sample at a time. The tonal waveforms depend only on the arguments,
 * so they keep no state between calls; the noise ones ignore frequency, phase and time. Pink and
 * brown noise also advance a filter memory, so their output depends on the samples drawn before.
 */
#include "kestrane/dsp/WaveformSource.hpp"

#include <cmath>
#include <numbers>

namespace kestrane::dsp {
namespace {

constexpr double inverseTwoPi = 0.15915494309189535;

// Fraction of the period reached at `time`.
double periodFraction(double frequency, double phase, double time) {
    const double cycles = time * frequency + phase * inverseTwoPi;
    // floor rounds towards minus infinity, so -0.25 cycles gives 0.75 where truncation would give
    // -0.25.
    return cycles - std::floor(cycles);
}

}  // namespace

WaveformSource::WaveformSource() : white_(-1.0f, 1.0f), pink_(-1.0f, 1.0f), brown_(-1.0f, 1.0f) {}

void WaveformSource::reseed(std::uint32_t seed) {
    // The generators share a seed, but each noise colour draws from its own, so playing one does
    // not advance the others.
    white_.reseed(seed);
    pink_.reseed(seed);
    brown_.reseed(seed);
}

float WaveformSource::waveSample(double amplitude, double frequency, double phase, int waveform, double time) {
    switch (static_cast<Waveform>(waveform)) {
        case Waveform::Square: {
            const double period = 1.0 / frequency;
            const double position = std::fmod(time - (inverseTwoPi / frequency) * phase, period);
            return static_cast<float>(position < period * 0.5 ? amplitude : -amplitude);
        }
        case Waveform::Triangle:
            // Peaks at the start of the period: fractions 0, 0.25 and 0.5 give 1, 0 and -1 times
            // the amplitude.
            return static_cast<float>(amplitude *
                                      (2.0 * std::abs(2.0 * periodFraction(frequency, phase, time) - 1.0) - 1.0));
        case Waveform::Sine:
            return static_cast<float>(amplitude * std::sin(time * 2.0 * std::numbers::pi * frequency + phase));
        case Waveform::Sawtooth:
            return static_cast<float>(amplitude * (2.0 * periodFraction(frequency, phase, time) - 1.0));
        case Waveform::WhiteNoise: return static_cast<float>(amplitude) * white_();
        case Waveform::PinkNoise: return pinkNoise(static_cast<float>(amplitude));
        case Waveform::BrownNoise: return brownNoise(static_cast<float>(amplitude));
    }
    return 0.0f;
}

// Paul Kellet's refined pink-noise filter over white draws.
float WaveformSource::pinkNoise(float amplitude) {
    const float v = pink_();
    float* b = pinkState_;
    b[0] = 0.99886f * b[0] + 0.0555179f * v;
    b[1] = 0.99332f * b[1] + 0.0750759f * v;
    b[2] = 0.969f * b[2] + 0.153852f * v;
    b[3] = 0.8665f * b[3] + 0.3104856f * v;
    b[4] = 0.55f * b[4] + 0.5329522f * v;
    b[5] = -0.7616f * b[5] - 0.016898f * v;
    // b[6] still holds the previous call's draw here; updating it earlier would lose that
    // one-sample delay.
    const float sample = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * v) * amplitude * 0.11f;
    b[6] = 0.115926f * v;
    return sample;
}

// Leaky integration of white draws.
float WaveformSource::brownNoise(float amplitude) {
    // The two weights add up to 1, so draws within -1 and 1 keep the state in that range.
    brownState_ = 0.98039216f * brownState_ + 0.019607842f * brown_();
    return amplitude * 3.5f * brownState_;
}

}  // namespace kestrane::dsp
