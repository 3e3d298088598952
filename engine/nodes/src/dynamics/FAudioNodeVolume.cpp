/*
 * Multiplies the signal by a gain that glides towards the set volume. setParameter stores the
 * target as a linear factor, and both process methods advance the same currentGain_, so a change
 * spreads over frames and continues into the next block.
 */
#include "kestrane/nodes/dynamics/FAudioNodeVolume.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodeVolume::settings[] = {
    switchSetting(names::decibelInput, decibelsId, false),
    numberSetting(names::volume, volumeId, -96.0f, 96.0f, 1.0f, "Gain").appliedByNode(),
    numberSetting(names::smoothingTime, smoothingId, 0.0f, 100.0f, 0.0f, "Smoothing (ms)").appliedByNode(),
};

// smoothingCoef_ is computed from smoothing_, which must be declared before it in the class.
FAudioNodeVolume::FAudioNodeVolume(const NodeConstructorContext& context)
    : FAudioNode(context),
      decibels_(settings[0]),
      volume_(settings[1]),
      smoothing_(settings[2]),
      smoothingCoef_(dsp::smoothingCoefficient(smoothing_.value, sampleRate_)) {
    registerSettings(settings, {&decibels_, &volume_, &smoothing_});
}

std::string_view FAudioNodeVolume::getTypeName() const { return "FAudioNodeVolume"; }

std::string_view FAudioNodeVolume::getVersion() const { return "1.0.0"; }

int FAudioNodeVolume::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        // The unit is decided when the volume arrives, so the decibel switch must be set first;
        // flipping it later does not convert the stored value. Conversion comes before clamping:
        // -6 dB becomes about 0.5, while 40 dB becomes 100 and is cut to 96. In linear mode a
        // negative volume also inverts the signal.
        case volumeId: volume_.setValueClamped(decibels_.value ? std::pow(10.0f, 0.05f * value) : value); return id;
        case smoothingId:
            smoothingCoef_ = dsp::smoothingCoefficient(smoothing_.setValueClamped(value), sampleRate_);
            return id;
        default: return -1;
    }
}

void FAudioNodeVolume::processMono(float* samples, std::size_t frames) noexcept {
    const float target = volume_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        currentGain_ = smoothingCoef_ * currentGain_ + (1.0f - smoothingCoef_) * target;
        samples[i] = limitSample(currentGain_ * samples[i]);
    }
}

void FAudioNodeVolume::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    const float target = volume_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        // Advances once per frame and serves both channels, which keeps their balance and the same
        // glide time as in mono.
        currentGain_ = smoothingCoef_ * currentGain_ + (1.0f - smoothingCoef_) * target;
        left[i] = limitSample(currentGain_ * left[i]);
        right[i] = limitSample(currentGain_ * right[i]);
    }
}

}  // namespace kestrane::core::nodes
