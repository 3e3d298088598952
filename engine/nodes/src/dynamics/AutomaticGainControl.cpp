/*
 * Adjusts the gain sample by sample from a running RMS level that is updated while the input
 * exceeds an activity threshold. For each sample, processMono updates the level, lets moveGain act
 * on it, then applies gainDb_, optional soft clipping and a final limit. setParameter keeps the
 * linear threshold and the smoothing coefficients in step with their settings.
 */
#include "kestrane/nodes/dynamics/AutomaticGainControl.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting AutomaticGainControl::settings[] = {
    numberSetting(names::targetLevel, targetId, -96.0f, 0.0f, -15.0f, "Target level (dB)"),
    numberSetting(names::threshold, thresholdId, -40.0f, 0.0f, -18.0f, "Activity threshold (dB)").appliedByNode(),
    numberSetting(names::attack, attackId, 0.0f, 500.0f, 20.0f, "Attack (ms)").appliedByNode(),
    numberSetting(names::release, releaseId, 0.0f, 3000.0f, 50.0f, "Release (ms)").appliedByNode(),
    switchSetting(names::softClip, softClipId, false, SettingRule::onAboveHalf),
    numberSetting(names::forgettingFactor, forgettingId, 0.0f, 1.0f, 0.97f, "Forgetting factor"),
    numberSetting(names::hold, holdId, 0.0f, 3000.0f, 0.0f, "Hold (ms)").appliedByNode(),
};

// The initialisers of holdRemainingMs_ and thresholdLinear_ read hold_ and threshold_, which must
// therefore be declared before them in the class.
AutomaticGainControl::AutomaticGainControl(const NodeConstructorContext& context)
    : FAudioNode(context),
      target_(settings[0]),
      hold_(settings[6]),
      attackCoef_(0.0f),
      releaseCoef_(0.0f),
      holdRemainingMs_(hold_.value),
      sampleMs_(1000.0f / sampleRate_),
      threshold_(settings[1]),
      attack_(settings[2]),
      release_(settings[3]),
      softClip_(settings[4]),
      forgetting_(settings[5]),
      thresholdLinear_(std::pow(10.0f, threshold_.value / 20.0f)) {
    attackCoef_ = dsp::smoothingCoefficient(attack_.value, sampleRate_);
    releaseCoef_ = dsp::smoothingCoefficient(release_.value, sampleRate_);
    registerSettings(settings, {&target_, &threshold_, &attack_, &release_, &softClip_, &forgetting_, &hold_});
}

int AutomaticGainControl::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        // Stored as a linear amplitude so the sample loop needs no logarithm for its activity
        // test: -18 dB becomes about 0.126.
        case thresholdId: thresholdLinear_ = std::pow(10.0f, threshold_.setValueClamped(value) / 20.0f); return id;
        case attackId: attackCoef_ = dsp::smoothingCoefficient(attack_.setValueClamped(value), sampleRate_); return id;
        case releaseId:
            releaseCoef_ = dsp::smoothingCoefficient(release_.setValueClamped(value), sampleRate_);
            return id;
        // Setting the hold time also restarts the remaining hold at the full new value.
        case holdId: holdRemainingMs_ = hold_.setValueClamped(value); return id;
        default: return -1;
    }
}

void AutomaticGainControl::processMono(float* samples, std::size_t frames) noexcept {
    // Has to come before the loop, since an infinite sample entering rmsLevel_ would persist
    // through its feedback.
    makeInputSafe(samples, frames);
    const float lambda = forgetting_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        const bool voiced = std::fabs(x) > thresholdLinear_;
        float levelDb = -120.0f;
        if (voiced) {
            // With a factor of 0.97 the weight settles near 1 / (1 - 0.97) = 33.3; with 0 it stays
            // at 1 and the level follows the sample magnitude.
            weight_ = lambda * weight_ + 1.0f;
            // From a level of 0.5 and weight 1.97, a sample of 0.3 gives about 0.41. Quiet samples
            // skip this update, so pauses do not pull the average down.
            rmsLevel_ = std::sqrt(rmsLevel_ * rmsLevel_ * (1.0f - 1.0f / weight_) + x * x / weight_);
            levelDb = rmsLevel_ > 0.0f ? 20.0f * std::log10(rmsLevel_) : -120.0f;
        }
        moveGain(voiced, levelDb);
        float y = std::pow(10.0f, gainDb_ / 20.0f) * x;
        if (softClip_.value) {
            // Bends peaks smoothly below full scale: 2.0 becomes about 0.964.
            y = std::tanh(y);
        }
        samples[i] = limitSample(y);
    }
}

}  // namespace kestrane::core::nodes
