/*
 * Fades out the quiet parts of a signal: a slow envelope of the sample magnitude is compared with
 * a threshold, and below it the gain falls in a straight line to zero across the fade range. Ids
 * and names are offered to the base class first and tried here only when it answers -1.
 */
#include "kestrane/nodes/FAudioNodeNoiseGateLevel.hpp"

#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/OwnParameterIds.hpp"
#include "support/SampleLimit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {
    {names::threshold, FAudioNodeNoiseGateLevel::thresholdId},
    {names::fadeRange, FAudioNodeNoiseGateLevel::rangeId},
};

}  // namespace

FAudioNodeNoiseGateLevel::FAudioNodeNoiseGateLevel(const NodeConstructorContext& context)
    : FAudioNode(context),
      threshold_(std::string(names::threshold), 0.1f, 0.0f, 1.0f, "Threshold (linear)", 0),
      range_(std::string(names::fadeRange), 0.001f, 0.001f, 1.0f, "Fade range (linear)", 0) {
    registerVariables({&threshold_, &range_});
}

std::string_view FAudioNodeNoiseGateLevel::getTypeName() const { return "FAudioNodeNoiseGateLevel"; }

std::string_view FAudioNodeNoiseGateLevel::getVersion() const { return "1.0.0"; }

int FAudioNodeNoiseGateLevel::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

int FAudioNodeNoiseGateLevel::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case thresholdId: threshold_.setValueClamped(value); return id;
        case rangeId: range_.setValueClamped(value); return id;
        default: return -1;
    }
}

void FAudioNodeNoiseGateLevel::processMono(float* samples, std::size_t frames) {
    makeInputSafe(samples, frames);
    const float threshold = threshold_.value;
    const float range = range_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        // Closes 1 % of the gap per sample, so the time constant is about 100 samples at whatever
        // sample rate. The envelope is a member and carries on from block to block.
        envelope_ = static_cast<float>(envelope_ + 0.01 * static_cast<double>(std::fabs(x) - envelope_));
        if (envelope_ >= threshold) {
            continue;
        }
        // With a threshold of 0.1 and a range of 0.05, an envelope of 0.08 gives 1 - 0.02 / 0.05 =
        // 0.6, and 0.05 or less gives silence. The range's minimum of 0.001 keeps the divisor
        // above zero.
        const float gain = std::max(1.0f - (threshold - envelope_) / range, 0.0f);
        samples[i] = limitSample(gain * x);
    }
}

}  // namespace kestrane::core::nodes
