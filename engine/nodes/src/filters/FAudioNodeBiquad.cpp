/*
 * Runs one second-order filter whose width is given as a bandwidth in Hz. setParameter stores a
 * value and calls design(), which converts the settings to cookbook coefficients in single
 * precision. processMono applies them in direct form I, keeping two past inputs and two past
 * outputs between blocks.
 */
#include "kestrane/nodes/filters/FAudioNodeBiquad.hpp"

#include "kestrane/dsp/CookbookDesign.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/DesignFrequency.hpp"
#include "support/SampleLimit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodeBiquad::settings[] = {
    numberSetting(names::frequency, frequencyId, 20.0f, 20000.0f, 500.0f, "Frequency (Hz)").appliedByNode(),
    numberSetting(names::gain, gainId, -40.0f, 10.0f, 0.0f, "Gain (dB)").appliedByNode(),
    numberSetting(names::bandwidth, bandwidthId, 20.0f, 20000.0f, 250.0f, "Bandwidth (Hz)").appliedByNode(),
    wholeNumberSetting(names::filterType, typeId, 1, 7, 1, "Response").appliedByNode(),
};

FAudioNodeBiquad::FAudioNodeBiquad(const NodeConstructorContext& context)
    : FAudioNode(context),
      frequency_(settings[0]),
      gain_(settings[1]),
      bandwidth_(settings[2]),
      type_(settings[3]),
      cachedType_(type_.value) {
    registerSettings(settings, {&frequency_, &gain_, &bandwidth_, &type_});
}

std::string_view FAudioNodeBiquad::getTypeName() const { return "FAudioNodeBiquad"; }

std::string_view FAudioNodeBiquad::getVersion() const { return "1.0.0"; }

int FAudioNodeBiquad::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case frequencyId: {
            const float stored = frequency_.setValueClamped(value);
            // Set when the request had to be clamped, as with 25000, which is stored as 20000. A
            // NaN request sets it too, since NaN equals nothing.
            frequencyOutOfRange_ = !(stored == value);
            break;
        }
        case gainId: gain_.setValueClamped(value); break;
        case bandwidthId: bandwidth_.setValueClamped(value); break;
        case typeId: cachedType_ = type_.setValueClamped(value); break;
        default: return -1;
    }
    // Reached for the node's own ids; an unknown id has returned without touching the
    // coefficients.
    design();
    return id;
}

void FAudioNodeBiquad::design() {
    const float f = designFrequency(frequency_.value, sampleRate_);
    const float halfBandwidth = bandwidth_.value * 0.5f;
    // The lower band edge must lie above 0 Hz or the logarithm below has no finite value. If it
    // does not, the previous coefficients stay in use.
    if (!(f > halfBandwidth)) {
        return;
    }
    // At 500 Hz with a bandwidth of 250 Hz the edges are 625 and 375 Hz, about 0.74 octaves apart.
    const float octaves = std::log2((f + halfBandwidth) / (f - halfBandwidth));
    // This is the square root of the linear gain, because 0.025 is 1/40: -40 dB gives 0.1.
    const float A = static_cast<float>(std::pow(10.0, static_cast<double>(gain_.value * 0.025f)));
    const float w0 =
        static_cast<float>(static_cast<double>(f) * 2.0 * std::numbers::pi / static_cast<double>(sampleRate_));
    const float s = std::sin(w0);
    const float c = std::cos(w0);
    // The constant is ln(2) / 2, from the cookbook's conversion of octaves to alpha. Dividing by s
    // requires a frequency strictly between 0 and Nyquist.
    const float alpha = static_cast<float>(s * std::sinh(octaves * 0.34657359027997264 * w0 / s));
    // Shelves use slope 1, whatever the bandwidth.
    const float shelfTerm = std::sqrt(2.0f * A) * s;
    // An empty result also keeps the old coefficients.
    if (const auto designed = dsp::designCookbook<float>(cachedType_, A, alpha, c, shelfTerm)) {
        b0_ = designed->b0;
        b1_ = designed->b1;
        b2_ = designed->b2;
        a1_ = designed->a1;
        a2_ = designed->a2;
    }
}

void FAudioNodeBiquad::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    // Response 5 is silenced while the last frequency request was out of range. The filter history
    // is not updated meanwhile.
    if (frequencyOutOfRange_ && cachedType_ == 5) {
        std::fill(samples, samples + frames, 0.0f);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        const float y = std::fma(-a2_, y2_, std::fma(-a1_, y1_, std::fma(b2_, x2_, std::fma(b1_, x1_, b0_ * x))));
        // The older slot is filled first; the other order would put x in both.
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        samples[i] = limitSample(y);
    }
}

}  // namespace kestrane::core::nodes
