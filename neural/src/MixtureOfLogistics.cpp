/*
 * Draws one sample from a mixture of logistic distributions whose parameters a network produced.
 * The raw values are turned into probabilities and log scales in place, a component is chosen, and
 * a random number goes through the inverse logistic function. Mode and band select how far wide
 * distributions are narrowed on the way.
 */
#include "kestrane/neural/MixtureOfLogistics.hpp"

#include "kestrane/neural/Activations.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai::layers {
namespace {

constexpr float rarestComponent = 0.15f;
constexpr int largestRedraws = 11;

// Redraws while the chosen component is rarer than 0.15, up to 11 times, so the number of values
// taken from the generator varies. At 0.1 against 0.9 the rare one survives only if all 12 draws
// hit it.
int chooseComponent(const float* probabilities, int n, NetworkRandomGenerator& generator) {
    if (n != 2)
        return 0;
    const double first =
        static_cast<double>(probabilities[0]) / (static_cast<double>(probabilities[0]) + probabilities[1]);
    int component = generator.uniform() <= first ? 0 : 1;
    for (int redraw = 0; redraw < largestRedraws && probabilities[component] < rarestComponent; ++redraw)
        component = generator.uniform() <= first ? 0 : 1;
    return component;
}

}  // namespace

MixtureNarrowing mixtureNarrowing(int mode, int band) {
    if (mode == 0) {
        if (band == 0 || band == 1)
            return {-1.5f, -4.5f, 0.4f};
        return {-1.5f, -4.5f, band == 2 ? 0.25f : 0.15f};
    }
    if (mode >= 1 && mode <= 3) {
        if (band == 0 || band == 1)
            return {-1.5f, -4.5f, 0.45f};
        if (band == 2)
            return {-1.5f, -4.5f, 0.35f};
        return {-1.5f, -4.5f, band >= 6 ? 0.15f : 0.2f};
    }
    if (mode == 4) {
        if (band == 0)
            return {-1.5f, -4.0f, 0.3f};
        if (band >= 3)
            return {-0.5f, -4.0f, 0.09f};
        return {-1.5f, -4.0f, 0.07f};
    }
    return {-1.5f, -4.0f, 0.05f};
}

int sampleMixtureOfLogistics(int mode, float* parameters, float* output, int n, int band, int levels,
                             NetworkRandomGenerator& generator) {
    const int count = std::clamp(n, 1, 2);
    float* probabilities = parameters;
    const float* means = parameters + n;
    float* scales = parameters + 2 * n;
    nnSoftmaxInPlace(probabilities, n);
    // With 256 levels c is 20 and d is 1/255, so the scale s lies between 1/255 and 41/255.
    const float c = static_cast<float>(levels - 1) * (20.0f / 255.0f);
    const float d = 1.0f / static_cast<float>(levels - 1);
    for (int k = 0; k < n; ++k) {
        const float v = sigmoid(5.0f * scales[k]);
        const float y = std::fma(v, c, 0.5f);
        float s = std::fma(y, d, d * y);
        s = s < 0.25f * d ? 0.25f * d : s;  // NaN stays NaN
        scales[k] = std::log(s);
    }
    const int j = chooseComponent(probabilities, count, generator);

    const MixtureNarrowing narrowing = mixtureNarrowing(mode, band);
    float t = (narrowing.upper - scales[j]) / (narrowing.upper - narrowing.lower);
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    // With upper −1.5, lower −4.5 and largest 0.4, a log scale of −3 gives t = 0.5 and w = 0.175.
    const float w = t * (narrowing.largest - 0.05f);
    const float spread = mode == 4 ? 1.0f : 1.0f - w * 2.2222223f;
    const float margin = mode == 4 ? w + 0.05f : 0.05f;

    const float z = static_cast<float>(generator.next15Bits());
    // Maps 0..32767 onto margin..1 − margin, which keeps the logarithm below finite.
    const float a = std::fma(-z, 2.0f * margin, z);
    float u = std::fma(a, 1.0f / 32767.0f, margin);
    if (mode == 0 && band >= 0) {
        const float q = std::clamp((std::fabs(means[j]) - 0.5f) * -2.5f, 0.0f, 1.0f);
        u = std::fma(0.5f - u, q * 0.25f, u);
    }
    float x = std::fma(std::exp(scales[j]) * spread, std::log(u / (1.0f - u)), means[j]);
    x = x > 1.0f ? 1.0f : x;
    *output = x >= -1.0f ? x : -1.0f;  // NaN becomes −1
    return 1;
}

}  // namespace kestrane::ai::layers
