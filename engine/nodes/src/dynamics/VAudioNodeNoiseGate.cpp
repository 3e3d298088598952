/*
 * Turns down samples whose magnitude is under a threshold. Each sample yields a target gain in dB
 * from its own magnitude, gainDb_ follows it by attack or release, and the result multiplies the
 * sample. The hold time delays only a falling gain. gainDb_ and the hold countdown carry over
 * between blocks, while setParameter refreshes the linear threshold, fade fraction and
 * coefficients that the loop reads.
 */
#include "kestrane/nodes/dynamics/VAudioNodeNoiseGate.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// A finite bottom for the gain: the logarithm of 0 is minus infinity, which the recursive
// smoothing could never leave.
constexpr float closedDb = -120.0f;

}  // namespace

constexpr Setting VAudioNodeNoiseGate::settings[] = {
    numberSetting(names::threshold, thresholdId, -90.0f, 0.0f, -30.0f, "Threshold (dB)").appliedByNode(),
    numberSetting(names::fadeRange, rangeId, 0.0f, 200.0f, 100.0f, "Fade range (% of the threshold)").appliedByNode(),
    numberSetting(names::attack, attackId, 0.0f, 100.0f, 20.0f, "Attack (ms)").appliedByNode(),
    numberSetting(names::release, releaseId, 0.0f, 4000.0f, 20.0f, "Release (ms)").appliedByNode(),
    numberSetting(names::hold, holdId, 0.0f, 4000.0f, 0.0f, "Hold (ms)").appliedByNode(),
};

VAudioNodeNoiseGate::VAudioNodeNoiseGate(const NodeConstructorContext& context)
    : FAudioNode(context),
      threshold_(settings[0]),
      range_(settings[1]),
      attack_(settings[2]),
      release_(settings[3]),
      hold_(settings[4]),
      thresholdLinear_(std::pow(10.0f, threshold_.value / 20.0f)),
      rangeFraction_(range_.value * 0.01f),
      attackCoef_(dsp::smoothingCoefficient(attack_.value, sampleRate_)),
      releaseCoef_(dsp::smoothingCoefficient(release_.value, sampleRate_)),
      holdRemainingMs_(hold_.value) {
    registerSettings(settings, {&threshold_, &range_, &attack_, &release_, &hold_});
}

std::string_view VAudioNodeNoiseGate::getTypeName() const { return "VAudioNodeNoiseGate"; }

std::string_view VAudioNodeNoiseGate::getVersion() const { return "1.0.0"; }

int VAudioNodeNoiseGate::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        // The loop compares magnitudes, so the threshold is kept linear: -30 dB becomes about
        // 0.0316.
        case thresholdId: thresholdLinear_ = std::pow(10.0f, threshold_.setValueClamped(value) / 20.0f); return id;
        case rangeId: rangeFraction_ = range_.setValueClamped(value) * 0.01f; return id;
        case attackId: attackCoef_ = dsp::smoothingCoefficient(attack_.setValueClamped(value), sampleRate_); return id;
        case releaseId:
            releaseCoef_ = dsp::smoothingCoefficient(release_.setValueClamped(value), sampleRate_);
            return id;
        // A new hold time restarts the running countdown at once.
        case holdId: holdRemainingMs_ = hold_.setValueClamped(value); return id;
        default: return -1;
    }
}

void VAudioNodeNoiseGate::processMono(float* samples, std::size_t frames) noexcept {
    const float sampleMs = 1000.0f / sampleRate_;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        const float magnitude = std::fabs(x);
        float targetDb = 0.0f;
        if (magnitude >= thresholdLinear_) {
            holdRemainingMs_ = hold_.value;
        } else {
            const float fadeWidth = rangeFraction_ * thresholdLinear_;
            // With a threshold of 0.1 and a range of 50 %, the fade spans 0.05: a magnitude of
            // 0.075 gives 0.5, about -6 dB, while 0.04 gives -0.2 and closes the gate. A range of
            // 0 skips the division and closes right below the threshold.
            const float openness = fadeWidth != 0.0f ? 1.0f - (thresholdLinear_ - magnitude) / fadeWidth : 0.0f;
            if (holdRemainingMs_ > 0.0f) {
                holdRemainingMs_ -= sampleMs;
            }
            targetDb = openness > 0.0f ? 20.0f * std::log10(openness) : closedDb;
        }
        // A rising gain ignores the hold; a falling one waits until the countdown has run out, and
        // gainDb_ stays put meanwhile.
        if (targetDb > gainDb_) {
            gainDb_ = attackCoef_ * gainDb_ + (1.0f - attackCoef_) * targetDb;
        } else if (!(holdRemainingMs_ > 0.0f)) {
            gainDb_ = releaseCoef_ * gainDb_ + (1.0f - releaseCoef_) * targetDb;
        }
        samples[i] = limitSample(std::pow(10.0f, gainDb_ / 20.0f) * x);
    }
}

}  // namespace kestrane::core::nodes
