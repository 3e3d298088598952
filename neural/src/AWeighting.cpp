/*
 * Builds the A-weighting curve in decibels for bins 0 to fftSize / 2, spaced evenly from 0 Hz to
 * half the sample rate.
 */
#include "kestrane/neural/AWeighting.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai::layers {

std::vector<float> computeAWeightingDb(std::int32_t sampleRate, std::uint64_t fftSize) {
    const auto n = static_cast<std::size_t>(std::floor(static_cast<float>(fftSize) * 0.5f)) + 1;
    const float nyquist = static_cast<float>(sampleRate) * 0.5f;
    std::vector<float> frequencies(n, 0.0f);
    if (n > 1) {
        const float step = nyquist / static_cast<float>(n - 1);
        for (std::size_t i = 1; i + 1 < n; ++i)
            frequencies[i] = static_cast<float>(i) * step;
    }
    // Set directly and not as a multiple of the step, so the last bin is exactly half the rate.
    frequencies[n - 1] = nyquist;
    std::vector<float> curve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = frequencies[i];
        const float q = static_cast<float>(static_cast<double>(f) * f);
        const float a = 20.0f * (4.0f * std::log10(f) + 8.17272f - std::log10(q + 1.4884e8f) - std::log10(q + 424.36f) -
                                 0.5f * std::log10(q + 11599.29f) - 0.5f * std::log10(q + 544496.41f)) +
                        2.0f;
        // At 0 Hz log10 gives minus infinity; this floor turns that bin into a finite −80.
        curve[i] = std::max(a, -80.0f);
    }
    return curve;
}

}  // namespace kestrane::ai::layers
