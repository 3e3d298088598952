/*
 * Draws one coefficient between -1 and 1 from a mixture of two logistic distributions. The six
 * network outputs are two weights, two means and two raw scales; weights and scales are converted
 * in place, so the caller's array is changed. One random source picks the component, the other the
 * position within it.
 */
#include "kestrane/ai/lumbra/LumbraMixtureDraw.hpp"

#include "kestrane/neural/Activations.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai {
namespace {

constexpr int components = 2;
constexpr float levels = 65536.0f;
constexpr int largestRedraws = 11;

// The sharper the narrower component, the more weight a component needs in the two lowest bands to
// be accepted.
float componentThreshold(int band, const float* logScales) {
    const float sharpest = std::min(logScales[0], logScales[1]);
    if (band == 0 && sharpest < -4.0f) {
        return 0.4f;
    }
    if (band == 1 && sharpest < -3.0f) {
        return 0.3f;
    }
    return 0.15f;
}

// The share cut from each end of the uniform draw. In band 1 it grows from 0.05 at a log scale of
// -1.5 to 0.25 at -5; in the higher bands it reaches 0.15 at -3.5.
float truncation(int band, float logScale) {
    if (band == 0) {
        return 0.45f;
    }
    if (band == 1) {
        return 0.05f + 0.2f * std::clamp((-1.5f - logScale) * (2.0f / 7.0f), 0.0f, 1.0f);
    }
    return 0.05f + 0.1f * std::clamp((-1.5f - logScale) * 0.5f, 0.0f, 1.0f);
}

}  // namespace

float drawLumbraMixture(float* parameters, int band, LumbraRandomSources& random) {
    float* weights = parameters;
    const float* means = parameters + components;
    float* logScales = parameters + 2 * components;
    layers::nnSoftmaxInPlace(weights, components);
    for (int c = 0; c < components; ++c) {
        const float sigma = layers::sigmoid(5.0f * logScales[c]);
        const float scale = 2.0f * ((levels - 1.0f) * (20.0f / 255.0f) * sigma + 0.5f) / (levels - 1.0f);
        logScales[c] = std::log(std::max(scale, 0.25f / (levels - 1.0f)));
    }
    const float threshold = componentThreshold(band, logScales);
    const double first = static_cast<double>(weights[0]) / (static_cast<double>(weights[0]) + weights[1]);
    int chosen = random.components.uniform() <= first ? 0 : 1;
    // Up to eleven redraws avoid a component below the threshold; after that the last pick stands.
    // The weights sum to 1, so the larger is at least 0.5 and passes every threshold.
    for (int redraw = 0; redraw < largestRedraws && weights[chosen] < threshold; ++redraw) {
        chosen = random.components.uniform() <= first ? 0 : 1;
    }
    const float h = truncation(band, logScales[chosen]);
    const float u = h + static_cast<float>(random.positions.next15Bits()) * (1.0f - 2.0f * h) / 32767.0f;
    // The inverse of the logistic distribution. The cut h is at least 0.05, which keeps u off 0
    // and 1 and the logarithm finite. In band 0, u stays within 0.45 to 0.55, so x lies within
    // about 0.2 scales of the mean.
    const float x = means[chosen] + std::exp(logScales[chosen]) * std::log(u / (1.0f - u));
    return x > 1.0f ? 1.0f : (x >= -1.0f ? x : -1.0f);  // NaN becomes -1
}

}  // namespace kestrane::ai
