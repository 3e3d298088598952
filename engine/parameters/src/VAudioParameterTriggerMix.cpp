/*
 * Merges four trigger inputs into one output. An input switched on clears fired_, and the
 * inherited tick() then sends the pulse, so several inputs set before the same tick give one
 * pulse.
 */
#include "kestrane/parameters/VAudioParameterTriggerMix.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int firstMixInputId = 3;
constexpr int lastMixInputId = 6;
constexpr Setting mixSettings[] = {
    switchSetting(attributes::input1, 3, false),
    switchSetting(attributes::input2, 4, false),
    switchSetting(attributes::input3, 5, false),
    switchSetting(attributes::input4, 6, false),
};

}  // namespace

VAudioParameterTriggerMix::VAudioParameterTriggerMix(const nodes::NodeConstructorContext& context)
    : VAudioParameterTrigger(context, AutoFireInput::byIdOnly),
      inputs_{VariableBoolean(mixSettings[0]), VariableBoolean(mixSettings[1]), VariableBoolean(mixSettings[2]),
              VariableBoolean(mixSettings[3])} {
    // With fired_ set and automatic firing on, the node stays silent until an input clears fired_.
    fired_ = true;
    autoFire_.value = true;
    registerSettings(mixSettings, {&inputs_[0], &inputs_[1], &inputs_[2], &inputs_[3]});
}

std::string_view VAudioParameterTriggerMix::getTypeName() const { return "VAudioParameterTriggerMix"; }

int VAudioParameterTriggerMix::setParameter(int id, float value) {
    const int handled = VAudioParameterTrigger::setParameter(id, value);
    // Ids 3 to 6 map to inputs_[0] to inputs_[3], so id 5 reads inputs_[2]; the ids must stay
    // consecutive and in the order of mixSettings. The range check comes first and keeps -1 away
    // from the array.
    if (handled >= firstMixInputId && handled <= lastMixInputId && inputs_[handled - firstMixInputId].value) {
        fired_ = false;
    }
    return handled;
}

}  // namespace kestrane::core::parameters
