/*
 * Moves an output in a straight line towards a target, one block at a time. A write to the value
 * puts the output there at once. Each accepted setting recalculates the per-sample step from where
 * the output now stands, and tick adds that step times the block's frames until the target is
 * reached.
 */
#include "kestrane/parameters/FAudioParamTransition.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cmath>
#include <limits>

namespace kestrane::core::parameters {

namespace {

constexpr int targetId = 2;
constexpr int timeId = 3;
// Its input is no stored value: it moves the output there at once.
constexpr Setting transitionSettings[] = {
    freeNumberSetting(attributes::value, baseids::value, 0.0f).appliedByNode(),
    freeNumberSetting(attributes::target, targetId, 1.0f),
    numberSetting(attributes::time, timeId, 0.01f, std::numeric_limits<float>::max(), 1.0f),
};

}  // namespace

FAudioParamTransition::FAudioParamTransition(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      target_(transitionSettings[1]),
      time_(transitionSettings[2]),
      step_(target_.value / (time_.value * sampleRate_)) {
    registerSettings(transitionSettings, {nullptr, &target_, &time_});
}

std::string_view FAudioParamTransition::getTypeName() const { return "FAudioParameterTransition"; }

int FAudioParamTransition::setParameter(int id, float value) {
    if (id == baseids::value) {
        // The new output must be in place before the step is worked out below, since the ramp
        // starts from it.
        output_ = value;
        markChanged();
    } else if (FAudioParam::setParameter(id, value) == -1) {
        return -1;
    }
    // Every setting starts a new ramp from the current output.
    step_ = (target_.value - output_) / (time_.value * sampleRate_);
    return id;
}

void FAudioParamTransition::tick(std::uint32_t frames) {
    // Written as a negation so that a NaN on either side also ends the tick, without marking a
    // change.
    if (!(output_ < target_.value || output_ > target_.value)) {
        return;
    }
    const float step = static_cast<float>(frames) * step_;
    // A remaining distance no larger than the step lands exactly on the target, so the ramp can't
    // overshoot and swing around it. With 0.01 left and a step of 0.02 the output becomes the
    // target.
    if (std::fabs(output_ - target_.value) > std::fabs(step)) {
        output_ += step;
    } else {
        output_ = target_.value;
    }
    markChanged();
}

}  // namespace kestrane::core::parameters
