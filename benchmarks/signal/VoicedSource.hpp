/*
 * Builds a test signal by summing cosines at multiples of a running phase, which is accumulated
 * from sample to sample so that a changing pitch causes no jumps.
 */
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

// A voice-like source: harmonics falling 6 dB per octave, fundamental from `hzAt`.
template <class HzAt>
std::vector<float> voicedSource(int count, int rate, HzAt hzAt) {
    std::vector<float> out(count);
    double phase = 0.0;
    for (int i = 0; i < count; ++i) {
        const double hz = hzAt(i);
        // Keeps harmonics below 0.45 of the rate, under the Nyquist limit: 150 Hz at 44100 Hz
        // gives 132. The frequency must be above zero.
        const int harmonics = static_cast<int>(0.45 * rate / hz);
        double sum = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            sum += std::cos(k * phase) / k;
        out[i] = static_cast<float>(0.1 * sum);
        phase = std::fmod(phase + 2.0 * std::numbers::pi * hz / rate, 2.0 * std::numbers::pi);
    }
    return out;
}
