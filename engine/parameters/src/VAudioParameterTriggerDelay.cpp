#include "kestrane/parameters/VAudioParameterTriggerDelay.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int delayStartId = 2;
constexpr int delayId = 3;
constexpr int delayModeId = 4;

enum DelayChange : std::int32_t { AfterPulse = 0, Restart = 1, FireWhenPassed = 2 };

constexpr NamedId delayIds[] = {
    {attributes::name, baseids::name},
    {attributes::start, delayStartId},
    {attributes::delay, delayId},
    {attributes::delayMode, delayModeId},
};

}  // namespace

VAudioParameterTriggerDelay::VAudioParameterTriggerDelay(const nodes::NodeConstructorContext& context)
    : VAudioParameterTrigger(context),
      delay_(std::string(attributes::delay), 1.0f, 0.0f, 1000.0f),
      changeMode_(std::string(attributes::delayMode), AfterPulse, AfterPulse, FireWhenPassed),
      start_(std::string(attributes::start), false),
      secondsPerFrame_(1.0f / sampleRate_) {
    fired_ = true;
    registerVariables({&delay_, &changeMode_, &start_});
}

std::string_view VAudioParameterTriggerDelay::getTypeName() const { return "VAudioParameterTriggerDelay"; }

int VAudioParameterTriggerDelay::setParameter(int id, float value) {
    if (FAudioParam::setParameter(id, value) != -1) {
        return id;
    }
    switch (id) {
        case delayStartId:
            start_.value = value != 0.0f;
            if (start_.value) {
                elapsed_ = 0.0f;
                fired_ = false;
            }
            return id;
        case delayId: changeDelay(value); return id;
        case delayModeId: changeMode_.setValueClamped(value); return id;
        default: return -1;
    }
}

void VAudioParameterTriggerDelay::changeDelay(float delay) {
    switch (changeMode_.value) {
        case Restart:
            delay_.setValueClamped(delay);
            elapsed_ = 0.0f;
            break;
        case FireWhenPassed:
            if (delay <= elapsed_) {
                elapsed_ = delay_.value;
                pendingDelay_ = delay;
                pending_ = true;
            } else {
                delay_.setValueClamped(delay);
            }
            break;
        default:
            if (!fired_ && elapsed_ != 0.0f) {
                pendingDelay_ = delay;
                pending_ = true;
            } else {
                delay_.setValueClamped(delay);
            }
            break;
    }
}

int VAudioParameterTriggerDelay::getParameterId(std::string_view name) const { return findId(delayIds, name); }

void VAudioParameterTriggerDelay::tick(std::uint32_t frames) {
    elapsed_ += secondsPerFrame_ * static_cast<float>(frames);
    if (fired_ || pulseIsUp() || delay_.value > elapsed_) {
        if (pulseIsUp()) {
            endPulse();
        }
        return;
    }
    fired_ = true;
    firePulse();
    if (pending_) {
        delay_.setValueClamped(pendingDelay_);
        pending_ = false;
    }
}

}  // namespace kestrane::core::parameters
