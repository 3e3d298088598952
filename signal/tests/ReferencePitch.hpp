#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// A plain YIN over 40 ms frames, hopped by 10 ms: the cumulative-mean-normalised difference, the first
// lag below 0.15 taken to its local minimum, 60 to 500 Hz; frames quieter than -40 dBFS are skipped. The
// median over the voiced frames, in Hz (0 when fewer than 10 are voiced). Independent of the spectral
// tracker on purpose: it works on the waveform.
inline double medianYinPitch(const std::vector<float>& samples, int rate) {
    const int window = rate * 40 / 1000;
    const int hop = rate / 100;
    const int shortest = rate / 500, longest = rate / 60;
    std::vector<double> difference(longest + 2);
    std::vector<double> pitches;
    for (std::size_t start = 0; start + window + longest + 1 < samples.size(); start += hop) {
        const float* x = samples.data() + start;
        double energy = 0.0;
        for (int i = 0; i < window; ++i)
            energy += x[i] * x[i];
        if (energy / window < 1e-4)
            continue;
        double running = 0.0;
        int chosen = 0;
        for (int lag = 1; lag <= longest + 1; ++lag) {
            double d = 0.0;
            for (int i = 0; i < window; ++i)
                d += (x[i] - x[i + lag]) * (x[i] - x[i + lag]);
            running += d;
            difference[lag] = running > 0.0 ? d * lag / running : 1.0;
        }
        for (int lag = shortest; lag <= longest; ++lag) {
            if (difference[lag] < 0.15) {
                while (lag < longest && difference[lag + 1] < difference[lag])
                    ++lag;
                chosen = lag;
                break;
            }
        }
        if (chosen > 0)
            pitches.push_back(static_cast<double>(rate) / chosen);
    }
    if (pitches.size() < 10)
        return 0.0;
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}
