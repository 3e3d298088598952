/*
 * Fades the signal out when its smoothed magnitude drops below a threshold. processMono updates
 * the envelope for every sample, and the envelope carries over between blocks.
 */
#include "kestrane/nodes/dynamics/FAudioNodeNoiseGateLevel.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {

// The fade range stays at or above 0.001 because the gain calculation divides by it.
constexpr Setting FAudioNodeNoiseGateLevel::settings[] = {
    numberSetting(names::threshold, thresholdId, 0.0f, 1.0f, 0.1f, "Threshold (linear)"),
    numberSetting(names::fadeRange, rangeId, 0.001f, 1.0f, 0.001f, "Fade range (linear)"),
};

FAudioNodeNoiseGateLevel::FAudioNodeNoiseGateLevel(const NodeConstructorContext& context)
    : FAudioNode(context), threshold_(settings[0]), range_(settings[1]) {
    registerSettings(settings, {&threshold_, &range_});
}

std::string_view FAudioNodeNoiseGateLevel::getTypeName() const { return "FAudioNodeNoiseGateLevel"; }

std::string_view FAudioNodeNoiseGateLevel::getVersion() const { return "1.0.0"; }

void FAudioNodeNoiseGateLevel::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    const float threshold = threshold_.value;
    const float range = range_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        // Moves 1 % of the way per sample, a time constant of about 100 samples or 2 ms at 48 kHz.
        envelope_ = static_cast<float>(envelope_ + 0.01 * static_cast<double>(std::fabs(x) - envelope_));
        // At or above the threshold the sample is left as it is, without the final limit.
        if (envelope_ >= threshold) {
            continue;
        }
        // With threshold 0.1 and range 0.05, an envelope of 0.08 gives a gain of 0.6, and 0.05 or
        // less gives silence.
        const float gain = std::max(1.0f - (threshold - envelope_) / range, 0.0f);
        samples[i] = limitSample(gain * x);
    }
}

}  // namespace kestrane::core::nodes
