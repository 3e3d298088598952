#include "kestrane/dsp/BiquadFilter.hpp"

#include "kestrane/dsp/CookbookDesign.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::dsp {

BiquadFilter::BiquadFilter(float frequency, float gainDb, float q, std::int32_t type, float sampleRate)
    : frequency_(frequency), gain_(gainDb), q_(q), type_(type), sampleRate_(sampleRate) {
    computeCoefficients();
}

void BiquadFilter::setFrequency(float frequency) {
    frequency_ = frequency;
    computeCoefficients();
}

void BiquadFilter::setGain(float gainDb) {
    gain_ = gainDb;
    computeCoefficients();
}

void BiquadFilter::setQ(float q) {
    q_ = q;
    computeCoefficients();
}

void BiquadFilter::computeCoefficients() {
    const double A = std::pow(10.0, static_cast<double>(gain_ * 0.025f));
    // A centre at or above half the rate puts the poles outside the unit circle: the design holds it just
    // below Nyquist (and at 1 Hz or above, not a number included); the setting keeps its value.
    const double nyquistBound = 0.49 * static_cast<double>(sampleRate_);
    const double centre = frequency_ >= 1.0f ? std::min(static_cast<double>(frequency_), nyquistBound) : 1.0;
    const double w0 = centre * 2.0 * std::numbers::pi / static_cast<double>(sampleRate_);
    const double s = std::sin(w0);
    const double c = std::cos(w0);
    const double alpha = s / static_cast<double>(q_ + q_);
    const double twoRootAAlpha = 2.0 * std::sqrt(A) * alpha;

    // The types end at the high shelf: any other number leaves the coefficients as they are.
    if (type_ > HighShelf) {
        return;
    }
    const auto designed = designCookbook<double>(type_, A, alpha, c, twoRootAAlpha);
    if (!designed) {
        return;
    }
    b0_ = designed->b0;
    b1_ = designed->b1;
    b2_ = designed->b2;
    a1_ = designed->a1;
    a2_ = designed->a2;
}

inline float BiquadFilter::step(ChannelState& state, float input) const {
    const double x = input;
    double y = x * b0_;
    y = std::fma(state.x1, b1_, y);
    y = std::fma(state.x2, b2_, y);
    y = std::fma(-state.y1, a1_, y);
    y = std::fma(-state.y2, a2_, y);
    if (!std::isfinite(y)) {
        // One bad sample must not pin the filter at full scale until the voice is reloaded: drop the
        // poisoned memory and go on from silence.
        state = ChannelState{};
        return 0.0f;
    }
    state.x2 = state.x1;
    state.x1 = x;
    state.y2 = state.y1;
    state.y1 = y;
    const float narrowed = static_cast<float>(y);
    if (narrowed < -1.0f)
        return -1.0f;
    if (narrowed >= 1.0f)
        return 1.0f;
    return narrowed;
}

void BiquadFilter::processChannel(ChannelState& state, float* samples, std::uint64_t count) const {
    ChannelState local = state;
    for (std::uint64_t i = 0; i < count; ++i)
        samples[i] = step(local, samples[i]);
    state = local;
}

void BiquadFilter::process(float* samples, std::uint64_t count) { processChannel(channels_[0], samples, count); }

void BiquadFilter::processStereo(float* first, float* second, std::uint64_t count) {
    processChannel(channels_[0], first, count);
    processChannel(channels_[1], second, count);
}

}  // namespace kestrane::dsp
