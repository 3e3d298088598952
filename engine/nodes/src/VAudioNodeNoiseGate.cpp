/*
 * Turns down samples whose magnitude falls below a threshold, working on one running gain in
 * decibels. processMono derives a target gain from the magnitude of each sample, then moves
 * gainDb_ toward it at the attack rate when rising or, once the hold time has run out, at the
 * release rate when falling. The gain and the hold countdown persist across blocks. setParameter
 * keeps the linear threshold, range fraction and smoothing coefficients ready for that loop.
 */
#include "kestrane/nodes/VAudioNodeNoiseGate.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/OwnParameterIds.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {
    {names::threshold, VAudioNodeNoiseGate::thresholdId}, {names::fadeRange, VAudioNodeNoiseGate::rangeId},
    {names::attack, VAudioNodeNoiseGate::attackId},       {names::release, VAudioNodeNoiseGate::releaseId},
    {names::hold, VAudioNodeNoiseGate::holdId},
};

// A finite floor for the closed gate. The logarithm of zero would be minus infinity, and the
// smoothed gain could not climb back from that.
constexpr float closedDb = -120.0f;

}  // namespace

// The derived members read the variables above them, so the class must declare those first. The
// defaults give a threshold of 10^-1.5, about 0.032, and a range fraction of 1.
VAudioNodeNoiseGate::VAudioNodeNoiseGate(const NodeConstructorContext& context)
    : FAudioNode(context),
      threshold_(std::string(names::threshold), -30.0f, -90.0f, 0.0f, "Threshold (dB)", 0),
      range_(std::string(names::fadeRange), 100.0f, 0.0f, 200.0f, "Fade range (% of the threshold)", 0),
      attack_(std::string(names::attack), 20.0f, 0.0f, 100.0f, "Attack (ms)", 0),
      release_(std::string(names::release), 20.0f, 0.0f, 4000.0f, "Release (ms)", 0),
      hold_(std::string(names::hold), 0.0f, 0.0f, 4000.0f, "Hold (ms)", 0),
      thresholdLinear_(std::pow(10.0f, threshold_.value / 20.0f)),
      rangeFraction_(range_.value * 0.01f),
      attackCoef_(dsp::smoothingCoefficient(attack_.value, sampleRate_)),
      releaseCoef_(dsp::smoothingCoefficient(release_.value, sampleRate_)),
      holdRemainingMs_(hold_.value) {
    registerVariables({&threshold_, &range_, &attack_, &release_, &hold_});
}

std::string_view VAudioNodeNoiseGate::getTypeName() const { return "VAudioNodeNoiseGate"; }

std::string_view VAudioNodeNoiseGate::getVersion() const { return "1.0.0"; }

int VAudioNodeNoiseGate::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

int VAudioNodeNoiseGate::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case thresholdId: thresholdLinear_ = std::pow(10.0f, threshold_.setValueClamped(value) / 20.0f); return id;
        case rangeId: rangeFraction_ = range_.setValueClamped(value) * 0.01f; return id;
        // The coefficient is tied to the sample rate in force at the time of this call.
        case attackId: attackCoef_ = dsp::smoothingCoefficient(attack_.setValueClamped(value), sampleRate_); return id;
        case releaseId: releaseCoef_ = dsp::smoothingCoefficient(release_.setValueClamped(value), sampleRate_); return id;
        // Setting the hold time also restarts the countdown at the new value, even if a hold is
        // already running.
        case holdId: holdRemainingMs_ = hold_.setValueClamped(value); return id;
        default: return -1;
    }
}

void VAudioNodeNoiseGate::processMono(float* samples, std::size_t frames) {
    // Length of one sample in milliseconds, about 0.021 at 48 kHz, used to count the hold down.
    const float sampleMs = 1000.0f / sampleRate_;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        const float magnitude = std::fabs(x);
        float targetDb = 0.0f;
        if (magnitude >= thresholdLinear_) {
            // Every sample at or above the threshold rearms the full hold, so the countdown
            // measures time since the last loud sample.
            holdRemainingMs_ = hold_.value;
        } else {
            const float fadeWidth = rangeFraction_ * thresholdLinear_;
            // With a threshold of 0.1 and a range of 50 %, the fade is 0.05 wide: a magnitude of
            // 0.08 gives 0.6, or about -4.4 dB, and 0.05 or less closes the gate. A range of 0
            // gives a hard gate and avoids the division by zero. Above 100 %, even silence leaves
            // some openness, 0.5 at 200 %.
            const float openness = fadeWidth != 0.0f ? 1.0f - (thresholdLinear_ - magnitude) / fadeWidth : 0.0f;
            if (holdRemainingMs_ > 0.0f) {
                holdRemainingMs_ -= sampleMs;
            }
            targetDb = openness > 0.0f ? 20.0f * std::log10(openness) : closedDb;
        }
        // Opening ignores the hold. If the target is not higher and the hold is still running,
        // neither branch applies and the gain stays where it is.
        if (targetDb > gainDb_) {
            gainDb_ = attackCoef_ * gainDb_ + (1.0f - attackCoef_) * targetDb;
        } else if (!(holdRemainingMs_ > 0.0f)) {
            // With a coefficient of 0.9, a gain of 0 dB and a target of -120 dB, the first step
            // lands at -12 dB.
            gainDb_ = releaseCoef_ * gainDb_ + (1.0f - releaseCoef_) * targetDb;
        }
        samples[i] = limitSample(std::pow(10.0f, gainDb_ / 20.0f) * x);
    }
}

}  // namespace kestrane::core::nodes
