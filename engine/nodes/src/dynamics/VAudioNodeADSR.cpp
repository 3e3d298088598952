/*
 * Shapes the signal with an envelope of attack, decay, sustain and release that starts over by
 * itself when the release ends. nextValue derives the current stage from a running sample position
 * and the stage times, and the process methods multiply each frame by its result. The last value
 * of a stage is kept between calls, since the curve functions continue from it. setParameter
 * recomputes the coefficient of the stage whose time or curve changed.
 */
#include "kestrane/nodes/dynamics/VAudioNodeADSR.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// Must match the curve number that curves_ treats as linear, because nextValue handles that curve
// differently.
constexpr int linearCurve = 1;

}  // namespace

constexpr Setting VAudioNodeADSR::settings[] = {
    numberSetting(names::attack, attackId, 0.0f, 5000.0f, 0.0f, "Attack (ms)").appliedByNode(),
    wholeNumberSetting(names::attackCurve, attackCurveId, 1, 5, 1, "Attack curve").appliedByNode(),
    numberSetting(names::decay, decayId, 0.0f, 5000.0f, 0.0f, "Decay (ms)").appliedByNode(),
    wholeNumberSetting(names::decayCurve, decayCurveId, 1, 5, 1, "Decay curve").appliedByNode(),
    numberSetting(names::sustain, sustainId, 0.0f, 5000.0f, 0.0f, "Sustain (ms)"),
    numberSetting(names::sustainLevel, sustainLevelId, 0.0f, 1.0f, 0.0f, "Sustain level").appliedByNode(),
    numberSetting(names::release, releaseId, 0.0f, 5000.0f, 0.0f, "Release (ms)").appliedByNode(),
    wholeNumberSetting(names::releaseCurve, releaseCurveId, 1, 5, 1, "Release curve").appliedByNode(),
};

VAudioNodeADSR::VAudioNodeADSR(const NodeConstructorContext& context)
    : FAudioNode(context),
      attack_(settings[0]),
      attackCurve_(settings[1]),
      decay_(settings[2]),
      decayCurve_(settings[3]),
      sustain_(settings[4]),
      sustainLevel_(settings[5]),
      release_(settings[6]),
      releaseCurve_(settings[7]) {
    registerSettings(settings, {&attack_, &attackCurve_, &decay_, &decayCurve_, &sustain_, &sustainLevel_, &release_,
                                &releaseCurve_});
}

std::string_view VAudioNodeADSR::getTypeName() const { return "VAudioNodeADSR"; }

std::string_view VAudioNodeADSR::getVersion() const { return "1.1.0"; }

int VAudioNodeADSR::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    // Times are stored in milliseconds but the curve helper receives seconds. The lambda reads the
    // members, so it is called after the switch has stored the new value.
    const auto coefficient = [this](const VariableInteger& curve, const VariableFloat& time) {
        return dsp::VCurveHelper::getCoefficient(curve.value, time.value * 0.001f, sampleRate_);
    };
    switch (id) {
        case attackId: attack_.setValueClamped(value); break;
        case attackCurveId: attackCurve_.setValueClamped(value); break;
        case decayId: decay_.setValueClamped(value); break;
        case decayCurveId: decayCurve_.setValueClamped(value); break;
        // Returns early because no coefficient depends on the level. The release feedback is set
        // too, so a release starts from the new level.
        case sustainLevelId: releaseValue_ = sustainLevel_.setValueClamped(value); return id;
        case releaseId: release_.setValueClamped(value); break;
        case releaseCurveId: releaseCurve_.setValueClamped(value); break;
        default: return -1;
    }
    if (id == attackId || id == attackCurveId) {
        attackCoef_ = coefficient(attackCurve_, attack_);
    } else if (id == decayId || id == decayCurveId) {
        decayCoef_ = coefficient(decayCurve_, decay_);
    } else {
        // Unknown ids and the sustain level have already returned, so the two release ids are what
        // remains here.
        releaseCoef_ = coefficient(releaseCurve_, release_);
    }
    return id;
}

// Yields the gain for one frame and moves the position on, so it must be called exactly once per
// frame.
float VAudioNodeADSR::nextValue() {
    const float fs = sampleRate_;
    const float attack = attack_.value * 0.001f;
    const float decay = decay_.value * 0.001f;
    const float sustain = sustain_.value * 0.001f;
    const float release = release_.value * 0.001f;
    // Stage ends are cumulative sample positions: at 48 kHz, 500 ms of attack and 250 ms of decay
    // end at 24000 and 36000. A stage of zero length is skipped, because its end equals its start.
    const float a = std::trunc(fs * attack);
    const float ad = std::trunc(fs * (attack + decay));
    const float ads = std::trunc(fs * (attack + decay + sustain));
    const float end = std::trunc(fs * (attack + decay + sustain + release));
    const float level = sustainLevel_.value;
    float value;
    if (position_ < a) {
        const int curve = attackCurve_.value;
        value = curves_.getValue(curve, 0.0f, 1.0f, position_, curve == linearCurve ? a + 1.0f : a, attackCoef_,
                                 attackValue_);
        // Fed back into the next attack step, and later used as the starting height of the decay.
        attackValue_ = value;
    } else if (position_ < ad) {
        const int curve = decayCurve_.value;
        value = curves_.getValue(curve, attackValue_, level, position_ - a, ad - a, decayCoef_, decayValue_);
        // The linear result is used as the distance fallen so far, so it is subtracted from the
        // starting height.
        if (curve == linearCurve) {
            value = attackValue_ - value;
        }
        decayValue_ = value;
    } else if (position_ < ads) {
        // The feedback values stay untouched here, which leaves releaseValue_ ready for the
        // release.
        value = level;
    } else if (position_ < end) {
        const int curve = releaseCurve_.value;
        value = curves_.getValue(curve, level, 0.0f, position_ - ads, fs * release, releaseCoef_, releaseValue_);
        if (curve == linearCurve) {
            value = level - value;
        }
        releaseValue_ = value;
    } else {
        // Restores the feedback values for the next cycle. This frame is output as 0 and the
        // position resumes at 1. With all times at 0, as by default, every call ends here and the
        // output is silent.
        releaseValue_ = level;
        attackValue_ = 0.0f;
        decayValue_ = 1.0f;
        position_ = 1.0f;
        return 0.0f;
    }
    position_ += 1.0f;
    return value;
}

void VAudioNodeADSR::processMono(float* samples, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = limitSample(nextValue() * samples[i]);
    }
}

void VAudioNodeADSR::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        // The mono case is handed over whole, before any envelope value is drawn.
        processStereoAsMono(left, right, frames);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        // Drawn once for both channels; a call per channel would run the envelope at twice the
        // speed and give left and right different gains.
        const float value = nextValue();
        left[i] = limitSample(value * left[i]);
        right[i] = limitSample(value * right[i]);
    }
}

}  // namespace kestrane::core::nodes
