/*
 * Counts how often its count input is switched on and goes back to 0 when its reset input is. Both
 * inputs write value_ and mark the change.
 */
#include "kestrane/parameters/VAudioParameterTriggerCounter.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int countId = 2;
constexpr int delayResetId = 3;
constexpr Setting counterSettings[] = {
    switchSetting(attributes::count, countId, false),
    switchSetting(attributes::reset, delayResetId, false),
};

}  // namespace

VAudioParameterTriggerCounter::VAudioParameterTriggerCounter(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly), count_(counterSettings[0]), reset_(counterSettings[1]) {
    registerSettings(counterSettings, {&count_, &reset_});
}

std::string_view VAudioParameterTriggerCounter::getTypeName() const { return "VAudioParameterTriggerCounter"; }

int VAudioParameterTriggerCounter::setParameter(int id, float value) {
    // Only an input switched on counts, and only then is there something to send.
    if (FAudioNode::setParameter(id, value) == -1) {
        return -1;
    }
    // The input's state after the call decides, not a change of state: 1, 0, 1 on the count input
    // adds 2, and so does 1, 1. A 0 is stored but sends nothing.
    if ((id == countId ? count_ : reset_).value) {
        value_.setValueClamped(id == countId ? value_.value + 1.0f : 0.0f);
        markChanged();
    }
    return id;
}

}  // namespace kestrane::core::parameters
