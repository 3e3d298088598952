#pragma once

// Measurement helpers shared by the signal-processing tests: they look at what a block of samples
// really contains (spectral content, level, dominant frequency) without knowing how it was made.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <optional>
#include <vector>

namespace kestrane::dsp::testing {

// Discrete-time Fourier transform of a finite sequence at one frequency.
inline std::complex<double> spectrumAt(const std::vector<float>& samples, double frequency, double sampleRate) {
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < samples.size(); ++n)
        sum += static_cast<double>(samples[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return sum;
}

// Magnitude response of a linear filter, from its response to a small impulse (small so that the
// output stays far from any limiter). `filterBlock` processes a vector in place.
template <typename FilterBlock>
double measuredMagnitude(FilterBlock&& filterBlock, double frequency, double sampleRate, std::size_t length = 32768,
                         float impulse = 1.0e-3f) {
    std::vector<float> response(length, 0.0f);
    response[0] = impulse;
    filterBlock(response);
    return std::abs(spectrumAt(response, frequency, sampleRate)) / impulse;
}

inline double toDb(double linear) { return 20.0 * std::log10(linear); }

inline double rms(const float* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

// The longest run of silent 10 ms windows (RMS under 0.001) between the first and the last window that is not,
// in milliseconds; zero for a recording without sound.
inline int longestSilenceMs(const std::vector<float>& samples, int sampleRate) {
    const auto window = static_cast<std::size_t>(sampleRate / 100);
    int run = 0;
    int longest = 0;
    bool sounded = false;
    for (std::size_t start = 0; window > 0 && start + window <= samples.size(); start += window) {
        if (rms(samples.data() + start, window) < 1e-3) {
            ++run;
        } else {
            longest = sounded ? std::max(longest, run) : 0;
            sounded = true;
            run = 0;
        }
    }
    return 10 * longest;
}

inline std::vector<float> sine(double frequency, double sampleRate, std::size_t count, float amplitude = 0.5f) {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = amplitude *
                 static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / sampleRate));
    return out;
}

// The frequency with the strongest content between `low` and `high`, found on a 0.5 Hz grid.
inline double dominantFrequency(const std::vector<float>& samples, double sampleRate, double low, double high) {
    double best = low;
    double bestMagnitude = -1.0;
    for (double f = low; f <= high; f += 0.5) {
        const double magnitude = std::abs(spectrumAt(samples, f, sampleRate));
        if (magnitude > bestMagnitude)
            bestMagnitude = magnitude, best = f;
    }
    return best;
}

// The amplitude of `hz` in a Hann-windowed stretch of `length` samples from `start`.
inline double windowedAmplitude(const std::vector<float>& samples, std::size_t start, std::size_t length, double hz,
                                double sampleRate) {
    std::vector<float> windowed(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (length - 1));
        windowed[i] = static_cast<float>(samples[start + i] * hann);
    }
    return 4.0 * std::abs(spectrumAt(windowed, hz, sampleRate)) / static_cast<double>(length);
}

// The first stretch of `window` samples (stepping half a window) where a tone of `hz` is heard: above
// `faintest` and well above its neighbourhood 150 Hz either side, so that another tone, silence or the
// broadband click where a tone starts again in another phase are not taken for it. The stretch's start,
// or -1 when there is none.
inline long firstStretchWithTone(const std::vector<float>& samples, double hz, double sampleRate, std::size_t window,
                                 double faintest = 0.01) {
    for (std::size_t start = 0; start + window <= samples.size(); start += window / 2) {
        const double tone = windowedAmplitude(samples, start, window, hz, sampleRate);
        const double beside = std::max(windowedAmplitude(samples, start, window, hz - 150.0, sampleRate),
                                       windowedAmplitude(samples, start, window, hz + 150.0, sampleRate));
        if (tone > faintest && tone > 3.0 * beside)
            return static_cast<long>(start);
    }
    return -1;
}

// The first place where `count` whole periods of `hz` come in a row (from one upward zero crossing to the
// next, each within 3 % of the period): where a tone is heard alone, not where a splice of another tone
// stretches one period. The sample it starts at, or -1 when there is none.
inline long firstPeriodsInARow(const std::vector<float>& samples, double hz, double sampleRate, std::size_t count) {
    const double period = sampleRate / hz;
    std::size_t inARow = 0;
    std::size_t runStart = 0;
    std::optional<std::size_t> lastCrossing;
    for (std::size_t n = 1; n < samples.size(); ++n) {
        if (!(samples[n - 1] < 0.0F && samples[n] >= 0.0F))
            continue;
        if (lastCrossing && std::abs(static_cast<double>(n - *lastCrossing) - period) <= 0.03 * period) {
            if (inARow++ == 0)
                runStart = *lastCrossing;
            if (inARow == count)
                return static_cast<long>(runStart);
        } else {
            inARow = 0;
        }
        lastCrossing = n;
    }
    return -1;
}

// The delay (0 .. maxLag samples) at which `output` best matches `input`: the lag of the largest
// cross-correlation. Meant for a broadband input such as noise, whose correlation peaks only once.
inline std::size_t measuredLag(const std::vector<float>& input, const std::vector<float>& output, std::size_t maxLag) {
    std::size_t best = 0;
    double bestCorrelation = -1e300;
    for (std::size_t lag = 0; lag <= maxLag && lag < output.size(); ++lag) {
        double correlation = 0.0;
        for (std::size_t n = lag; n < output.size() && n - lag < input.size(); ++n)
            correlation += static_cast<double>(output[n]) * input[n - lag];
        if (correlation > bestCorrelation)
            bestCorrelation = correlation, best = lag;
    }
    return best;
}

}  // namespace kestrane::dsp::testing
