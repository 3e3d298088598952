/*
 * Sends a pulse a set time after its start input is switched on. A start clears elapsed_ and
 * fired_, tick() adds up the time and fires once the delay is reached, and the base class's pulse
 * methods do the sending. changeDelay() decides by mode whether a new delay counts at once or
 * waits in pendingDelay_ until the pulse has fired.
 */
#include "kestrane/parameters/VAudioParameterTriggerDelay.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int delayStartId = 2;
constexpr int delayId = 3;
constexpr int delayModeId = 4;

enum DelayChange : std::int32_t { AfterPulse = 0, RestartDelay = 1, FireWhenPassed = 2 };

// A new delay follows the delay-change mode, so the node applies it.
constexpr Setting delaySettings[] = {
    numberSetting(attributes::delay, delayId, 0.0f, 1000.0f, 1.0f).appliedByNode(),
    wholeNumberSetting(attributes::delayMode, delayModeId, AfterPulse, FireWhenPassed, AfterPulse),
    switchSetting(attributes::start, delayStartId, false),
};

}  // namespace

VAudioParameterTriggerDelay::VAudioParameterTriggerDelay(const nodes::NodeConstructorContext& context)
    : VAudioParameterTrigger(context, AutoFireInput::notTaken),
      delay_(delaySettings[0]),
      changeMode_(delaySettings[1]),
      start_(delaySettings[2]),
      secondsPerFrame_(1.0f / sampleRate_) {
    // Counts as already fired, so nothing is sent before the first start.
    fired_ = true;
    registerSettings(delaySettings, {&delay_, &changeMode_, &start_});
}

std::string_view VAudioParameterTriggerDelay::getTypeName() const { return "VAudioParameterTriggerDelay"; }

int VAudioParameterTriggerDelay::setParameter(int id, float value) {
    if (id == delayId) {
        changeDelay(value);
        return id;
    }
    const int handled = VAudioParameterTrigger::setParameter(id, value);
    if (handled == delayStartId && start_.value) {
        elapsed_ = 0.0f;
        fired_ = false;
    }
    return handled;
}

void VAudioParameterTriggerDelay::changeDelay(float delay) {
    switch (changeMode_.value) {
        case RestartDelay:
            delay_.setValueClamped(delay);
            elapsed_ = 0.0f;
            break;
        case FireWhenPassed:
            // With a delay of 5 and 3 seconds elapsed, a new delay of 2 has passed already:
            // elapsed_ jumps to 5, the next tick fires, and only then does 2 become the delay. A
            // new delay of 4 fires after one more second.
            if (delay <= elapsed_) {
                elapsed_ = delay_.value;
                pendingDelay_ = delay;
                pending_ = true;
            } else {
                delay_.setValueClamped(delay);
            }
            break;
        default:
            // Only a countdown under way holds the new delay back; before its first tick elapsed_
            // is still 0 and the delay changes at once.
            if (!fired_ && elapsed_ != 0.0f) {
                pendingDelay_ = delay;
                pending_ = true;
            } else {
                delay_.setValueClamped(delay);
            }
            break;
    }
}

void VAudioParameterTriggerDelay::tick(std::uint32_t frames) {
    // At 48 kHz a tick of 256 frames adds about 0.0053 seconds, so a delay of 0.01 fires on the
    // second tick.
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
