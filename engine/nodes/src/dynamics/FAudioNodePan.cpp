/*
 * Places a stereo signal between left and right with smoothed constant-power gains. Setting
 * changes update the targets or the smoothing coefficient, and processStereo moves the current
 * gains towards those targets frame by frame.
 */
#include "kestrane/nodes/dynamics/FAudioNodePan.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodePan::settings[] = {
    numberSetting(names::pan, panId, -1.0f, 1.0f, 0.0f),
    numberSetting(names::smoothingTime, smoothingTimeId, 0.0f, 100.0f, 0.0f, "ms"),
};

FAudioNodePan::FAudioNodePan() : FAudioNodePan(NodeConstructorContext{}) {}

FAudioNodePan::FAudioNodePan(const NodeConstructorContext& context)
    : FAudioNode(context), pan_(settings[0]), smoothingTime_(settings[1]) {
    registerSettings(settings, {&pan_, &smoothingTime_});
    updateTargets();
    coefficient_ = smoothingCoefficient(smoothingTime_.value, sampleRate_);
}

std::string_view FAudioNodePan::getTypeName() const { return "FAudioNodePan"; }

std::string_view FAudioNodePan::getVersion() const { return "1.0.0"; }

void FAudioNodePan::updateTargets() {
    // Maps -1..1 to a quarter circle, so the squares of both gains add up to 1. The centre gives
    // about 0.707 on both sides, and -1 gives 1 on the left and 0 on the right.
    const auto angle = static_cast<float>((pan_.value + 1.0f) * (std::numbers::pi / 4.0));
    targetLeft_ = std::cos(angle);
    targetRight_ = std::sin(angle);
}

// Panning needs two channels, so a mono block passes unchanged.
void FAudioNodePan::processMono(float*, std::size_t) noexcept {}

void FAudioNodePan::processStereo(float* left, float* right, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        // A coefficient of 0 would reach the target at once; values nearer 1 take longer. The
        // gains persist, so a move continues across block borders.
        gainLeft_ = coefficient_ * gainLeft_ + (1.0f - coefficient_) * targetLeft_;
        gainRight_ = coefficient_ * gainRight_ + (1.0f - coefficient_) * targetRight_;
        left[i] *= gainLeft_;
        right[i] *= gainRight_;
    }
}

int FAudioNodePan::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // The base class has stored the value by now, so the derived values can be computed from the
    // members.
    if (handled == panId) {
        updateTargets();
    } else if (handled == smoothingTimeId) {
        coefficient_ = smoothingCoefficient(smoothingTime_.value, sampleRate_);
    }
    return handled;
}

}  // namespace kestrane::core::nodes
