#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

// A band-limited pulse train (every harmonic below 45 % of the rate, in cosine phase so the period shows one
// sharp pulse) whose harmonics fall by 6 dB per octave as a voice's do, so its waveform crosses zero about
// as often as a voice; the fundamental may change per sample. Peak about `amplitude`.
inline std::vector<float> pulseTrain(int count, int sampleRate, const std::function<double(int)>& hzAt,
                                     double amplitude = 0.5) {
    std::vector<float> out(count);
    double phase = 0.0;
    for (int i = 0; i < count; ++i) {
        const double hz = hzAt(i);
        const int harmonics = std::max(1, static_cast<int>(0.45 * sampleRate / hz));
        double sum = 0.0, peak = 0.0;
        for (int k = 1; k <= harmonics; ++k) {
            sum += std::cos(k * phase) / k;
            peak += 1.0 / k;
        }
        out[i] = static_cast<float>(amplitude * sum / peak);
        phase += 2.0 * std::numbers::pi * hz / sampleRate;
        if (phase > 2.0 * std::numbers::pi)
            phase -= 2.0 * std::numbers::pi;
    }
    return out;
}

inline std::vector<float> steadyPulseTrain(int count, int sampleRate, double hz) {
    return pulseTrain(count, sampleRate, [hz](int) { return hz; });
}
