#pragma once

#include "kestrane/dsp/UniformRandomSource.hpp"

#include <cstdint>

namespace kestrane::dsp {

// The waveforms of the oscillators, by the numbers voices use for them.
enum class Waveform : int { Square = 0, Triangle, Sine, Sawtooth, WhiteNoise, PinkNoise, BrownNoise };

// One sample of a periodic waveform or of a noise colour at a given time, for the oscillator node and the
// oscillator parameter. The periodic shapes are pure functions of time; each noise colour draws from its own
// generator and advances its own filter state on every call, so a caller that evaluates a look-ahead sample
// moves the noise on as well.
class WaveformSource {
public:
    // The three noise generators start from the system's random device.
    WaveformSource();

    // All three noise generators restart from the same seed (Mersenne-twister seeding).
    void reseed(std::uint32_t seed);

    // Waveform numbers outside 0..6 give 0. `phase` is in radians, `time` in seconds.
    float waveSample(double amplitude, double frequency, double phase, int waveform, double time);

private:
    float pinkNoise(float amplitude);
    float brownNoise(float amplitude);

    UniformRandomSource white_;
    UniformRandomSource pink_;
    UniformRandomSource brown_;
    float pinkState_[7] = {};
    float brownState_ = 0.0f;
};

}  // namespace kestrane::dsp
