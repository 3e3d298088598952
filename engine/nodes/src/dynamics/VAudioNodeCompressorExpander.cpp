/*
 * Turns each sample, or each stereo frame, into a gain by way of a level detector, a static curve
 * in dB and an attack/release smoother, then multiplies it in and limits the result. Parameter
 * changes refresh cached values: updateRatio for slope, divisor and makeup, updateKnee for the
 * knee edges. Detector state and envelope are single values shared by both channels and carried
 * from block to block.
 */
#include "kestrane/nodes/dynamics/VAudioNodeCompressorExpander.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {

// The order of the rows must match the indexes used in the constructor and the list passed to
// registerSettings. Only the detector row lacks appliedByNode: nextGain reads its value directly
// and nothing is derived from it.
constexpr Setting VAudioNodeCompressorExpander::settings[] = {
    wholeNumberSetting(names::expanderMode, modeId, compressorMode, expanderMode, compressorMode).appliedByNode(),
    wholeNumberSetting(names::expanderDetector, detectorId, peakDetector, rawDetector, peakDetector),
    numberSetting(names::expanderThreshold, thresholdId, -80.0f, 0.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::expanderRatio, ratioId, 1.0f, limitingRatio, 1.0f).appliedByNode(),
    numberSetting(names::expanderAttack, attackId, 0.0f, 4000.0f, 20.0f, "ms").appliedByNode(),
    numberSetting(names::expanderRelease, releaseId, 0.0f, 4000.0f, 20.0f, "ms").appliedByNode(),
    numberSetting(names::expanderKnee, kneeId, 0.0f, 20.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::expanderMakeup, makeupId, -10.0f, 24.0f, 0.0f, "dB").appliedByNode(),
};

VAudioNodeCompressorExpander::VAudioNodeCompressorExpander() : VAudioNodeCompressorExpander(NodeConstructorContext{}) {}

VAudioNodeCompressorExpander::VAudioNodeCompressorExpander(const NodeConstructorContext& context)
    : FAudioNode(context),
      mode_(settings[0]),
      detector_(settings[1]),
      threshold_(settings[2]),
      ratio_(settings[3]),
      attack_(settings[4]),
      release_(settings[5]),
      knee_(settings[6]),
      makeup_(settings[7]) {
    registerSettings(settings, {&mode_, &detector_, &threshold_, &ratio_, &attack_, &release_, &knee_, &makeup_});
    updateRatio();
    updateKnee();
    attackCoef_ = dsp::smoothingCoefficient(attack_.value, sampleRate_);
    releaseCoef_ = dsp::smoothingCoefficient(release_.value, sampleRate_);
}

std::string_view VAudioNodeCompressorExpander::getTypeName() const { return "VAudioNodeCompressorExpander"; }

std::string_view VAudioNodeCompressorExpander::getVersion() const { return "1.0.0"; }

int VAudioNodeCompressorExpander::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // A result other than -1 means the base class has dealt with the id; the remaining ids need a
    // derived value refreshed after the clamped store.
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case modeId:
            mode_.setValueClamped(value);
            updateRatio();
            return id;
        case thresholdId:
            threshold_.setValueClamped(value);
            updateKnee();
            return id;
        case kneeId:
            knee_.setValueClamped(value);
            updateKnee();
            return id;
        case ratioId:
            ratio_.setValueClamped(value);
            updateRatio();
            return id;
        case makeupId:
            // Makeup goes through updateRatio because it counts only in compressor mode; the
            // expander uses 0 dB.
            makeup_.setValueClamped(value);
            updateRatio();
            return id;
        case attackId: attackCoef_ = dsp::smoothingCoefficient(attack_.setValueClamped(value), sampleRate_); return id;
        case releaseId:
            releaseCoef_ = dsp::smoothingCoefficient(release_.setValueClamped(value), sampleRate_);
            return id;
        default: return -1;
    }
}

// A compressor ratio of 4 gives a slope of -0.75, an expander ratio of 2 a slope of -1. At
// limitingRatio the enable factor becomes 0, so the part above the threshold vanishes and the
// output stays at the threshold.
void VAudioNodeCompressorExpander::updateRatio() {
    const float ratio = ratio_.value;
    const bool compressing = mode_.value == compressorMode;
    const bool limiting = compressing && ratio >= limitingRatio;
    slope_ = compressing ? (limiting ? -1.0f : 1.0f / ratio - 1.0f) : 1.0f - ratio;
    ratioDivisor_ = limiting ? 1.0f : ratio;
    ratioEnable_ = compressing && !limiting ? 1.0f : 0.0f;
    makeupDb_ = compressing ? makeup_.value : 0.0f;
}

void VAudioNodeCompressorExpander::updateKnee() {
    kneeLow_ = threshold_.value - knee_.value * 0.5f;
    kneeHigh_ = threshold_.value + knee_.value * 0.5f;
}

// Maps an input level to an output level in dB. With a threshold of -20 dB and no knee, a
// compressor ratio of 4 turns -8 dB into -17 dB, and an expander ratio of 2 turns -30 dB into -40
// dB.
float VAudioNodeCompressorExpander::staticCurveDb(float level) const {
    const float threshold = threshold_.value;
    const float width = knee_.value;
    if (mode_.value == compressorMode) {
        const float above = threshold + (level - threshold) * ratioEnable_ / ratioDivisor_;
        if (width == 0.0f) {
            return level >= threshold ? above : level;
        }
        if (level < kneeLow_) {
            return level;
        }
        if (level > kneeHigh_) {
            return above;
        }
        // Inside the knee the correction grows with the square of the distance from the lower
        // edge: zero there, and width * slope / 2 at the upper edge, where it meets the straight
        // line.
        const float intoKnee = level - threshold + width * 0.5f;
        return level + intoKnee * intoKnee * slope_ / (2.0f * width);
    }
    const float below = threshold + (level - threshold) * ratio_.value;
    if (width == 0.0f) {
        return level < threshold ? below : level;
    }
    if (level < kneeLow_) {
        return below;
    }
    if (level > kneeHigh_) {
        return level;
    }
    const float outOfKnee = level - threshold - width * 0.5f;
    return level + outOfKnee * outOfKnee * slope_ / (2.0f * width);
}

float VAudioNodeCompressorExpander::nextGain(float x) {
    switch (detector_.value) {
        // The floor of 1e-6, about -120 dB, keeps a zero sample away from the logarithm.
        case peakDetector: detectorState_ = std::fmax(std::fabs(x), 1.0e-6f); break;
        case meanSquareDetector: detectorState_ = 0.99f * detectorState_ + 0.01f * x * x; break;
        default: detectorState_ = x; break;
    }
    const float level = dsp::fastAmplitudeToDb(std::fabs(detectorState_));
    const float change = staticCurveDb(level) - level;
    // A change above the envelope means the gain has to rise, which uses the release time; a
    // further drop uses the attack. From 0 dB, a change of -9 dB is therefore an attack.
    const float coef = change > envelope_ ? releaseCoef_ : attackCoef_;
    envelope_ = coef * envelope_ + (1.0f - coef) * change;
    return dsp::decibelsToGain(envelope_ + makeupDb_);
}

void VAudioNodeCompressorExpander::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = limitSample(samples[i] * nextGain(samples[i]));
    }
}

void VAudioNodeCompressorExpander::processStereo(float* left, float* right, std::size_t frames) noexcept {
    makeInputSafe(left, right, frames);
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        // One gain from the sum of both channels is applied to both, so compression does not shift
        // the balance, and the detector and envelope move once per frame.
        const float gain = nextGain(left[i] + right[i]);
        left[i] = limitSample(left[i] * gain);
        right[i] = limitSample(right[i] * gain);
    }
}

}  // namespace kestrane::core::nodes
