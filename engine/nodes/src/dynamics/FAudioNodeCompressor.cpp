/*
 * Compresses the signal on a linear amplitude scale, with threshold and knee given as amplitudes
 * instead of decibels. processMono follows the input magnitude with an attack and release
 * envelope, and gainAt turns that envelope into a gain. setParameter maintains the inverse ratio,
 * the lower knee edge and the smoothing factors that these two use.
 */
#include "kestrane/nodes/dynamics/FAudioNodeCompressor.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodeCompressor::settings[] = {
    numberSetting(names::ratio, ratioId, 1.0f, 100.0f, 1.0f, "Ratio").appliedByNode(),
    numberSetting(names::threshold, thresholdId, 0.0f, 1.0f, 1.0f, "Threshold (linear)").appliedByNode(),
    numberSetting(names::knee, kneeId, 0.0f, 1.0f, 0.0f, "Knee (linear)").appliedByNode(),
    numberSetting(names::outputGain, outputGainId, 0.0f, 100.0f, 0.0f, "Output gain (linear)").appliedByNode(),
    numberSetting(names::attack, attackId, 0.0f, 400.0f, 1.0f, "Attack (ms)").appliedByNode(),
    numberSetting(names::release, releaseId, 0.0f, 3000.0f, 1.0f, "Release (ms)").appliedByNode(),
};

FAudioNodeCompressor::FAudioNodeCompressor(const NodeConstructorContext& context)
    : FAudioNode(context),
      ratio_(settings[0]),
      threshold_(settings[1]),
      knee_(settings[2]),
      outputGain_(settings[3]),
      attack_(settings[4]),
      release_(settings[5]),
      kneeLow_(threshold_.value - knee_.value / 2.0f) {
    registerSettings(settings, {&ratio_, &threshold_, &knee_, &outputGain_, &attack_, &release_});
}

std::string_view FAudioNodeCompressor::getTypeName() const { return "FAudioNodeCompressor"; }

std::string_view FAudioNodeCompressor::getVersion() const { return "1.0.0"; }

int FAudioNodeCompressor::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    // The factor is the share of the remaining distance covered per sample: 0 ms gives 1, an
    // immediate jump, and 1 ms at 48 kHz gives 1 / 49.
    const auto factorFor = [this](float milliseconds) { return 1.0f / (1.0f + milliseconds * 0.001f * sampleRate_); };
    switch (id) {
        // The range starts at 1, so the division cannot meet zero.
        case ratioId: inverseRatio_ = 1.0f / ratio_.setValueClamped(value); break;
        case thresholdId:
            threshold_.setValueClamped(value);
            // The knee is centred on the threshold, so a change to either setting moves its lower
            // edge.
            kneeLow_ = threshold_.value - knee_.value / 2.0f;
            break;
        case kneeId:
            knee_.setValueClamped(value);
            kneeLow_ = threshold_.value - knee_.value / 2.0f;
            break;
        case outputGainId: outputGain_.setValueClamped(value); break;
        case attackId: attackFactor_ = factorFor(attack_.setValueClamped(value)); break;
        case releaseId: releaseFactor_ = factorFor(release_.setValueClamped(value)); break;
        default: return -1;
    }
    return id;
}

// Returns the curve's output level divided by the envelope, which is the factor to apply to the
// sample.
float FAudioNodeCompressor::gainAt(float envelope) const {
    const float overshoot = envelope - kneeLow_;
    // Below the knee the signal passes unchanged. The zero test matters when a wide knee puts
    // kneeLow_ below 0, since an envelope of 0 would then reach the divisions.
    if (overshoot <= 0.0f || envelope == 0.0f) {
        return 1.0f;
    }
    // A knee of 0 goes straight to the full-ratio branch and avoids dividing by zero.
    const float intoKnee = knee_.value > 0.0f ? overshoot / knee_.value : 1.0f;
    if (intoKnee >= 1.0f) {
        // With threshold 0.5, ratio 4, no knee and envelope 0.9, the output level is 0.5 + 0.25 *
        // 0.4 = 0.6 and the gain about 0.67.
        return (threshold_.value + inverseRatio_ * (envelope - threshold_.value)) / envelope;
    }
    // The slope falls gradually from 1 to the inverse ratio and meets the branch above without a
    // step. With threshold 0.5, knee 0.2 and ratio 4, an envelope of 0.5 gives a level of 0.48125
    // and a gain of 0.9625.
    return (kneeLow_ + overshoot * (1.0f - intoKnee) + overshoot * intoKnee * (1.0f + inverseRatio_) / 2.0f) / envelope;
}

void FAudioNodeCompressor::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        const float magnitude = std::fabs(x);
        envelope_ += (magnitude > envelope_ ? attackFactor_ : releaseFactor_) * (magnitude - envelope_);
        // A knee reaching below 0 makes the gain of a nearly silent envelope overflow; silence stays silence.
        samples[i] = x == 0.0f ? 0.0f : limitSample(x * gainAt(envelope_) * outputGain_.value);
    }
}

}  // namespace kestrane::core::nodes
