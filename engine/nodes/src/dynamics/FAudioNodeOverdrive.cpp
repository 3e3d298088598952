/*
 * Clips the signal at a threshold, scales the clipped part back up to full level and mixes it with
 * the dry input. Samples are handled independently, so no state passes between blocks.
 */
#include "kestrane/nodes/dynamics/FAudioNodeOverdrive.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {

// The lower bound of the threshold keeps the division in processMono away from zero.
constexpr Setting FAudioNodeOverdrive::settings[] = {
    numberSetting(names::threshold, thresholdId, 0.0001f, 1.0f, 1.0f),
    numberSetting(names::mix, mixId, 0.0f, 1.0f, 1.0f),
};

FAudioNodeOverdrive::FAudioNodeOverdrive() : FAudioNodeOverdrive(NodeConstructorContext{}) {}

FAudioNodeOverdrive::FAudioNodeOverdrive(const NodeConstructorContext& context)
    : FAudioNode(context), threshold_(settings[0]), mix_(settings[1]) {
    registerSettings(settings, {&threshold_, &mix_});
}

std::string_view FAudioNodeOverdrive::getTypeName() const { return "FAudioNodeOverdrive"; }

std::string_view FAudioNodeOverdrive::getVersion() const { return "1.0.0"; }

void FAudioNodeOverdrive::processMono(float* samples, std::size_t frames) noexcept {
    const float t = threshold_.value;
    const float wet = mix_.value;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = samples[i];
        // With threshold 0.25 and an even mix, 0.5 clips to 0.25, scales to 1.0 and blends to
        // 0.75. At threshold 1 an input within full scale passes unchanged.
        samples[i] = clampSample(wet * (std::clamp(x, -t, t) / t) + (x - wet * x));
    }
}

}  // namespace kestrane::core::nodes
