#include "kestrane/parameters/VAudioParameterTriggerMix.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int firstMixInputId = 3;
constexpr int lastMixInputId = 6;
constexpr NamedId mixIds[] = {
    {attributes::name, baseids::name}, {attributes::input1, 3}, {attributes::input2, 4},
    {attributes::input3, 5},           {attributes::input4, 6},
};

}  // namespace

VAudioParameterTriggerMix::VAudioParameterTriggerMix(const nodes::NodeConstructorContext& context)
    : VAudioParameterTrigger(context),
      inputs_{VariableBoolean(std::string(attributes::input1), false),
              VariableBoolean(std::string(attributes::input2), false),
              VariableBoolean(std::string(attributes::input3), false),
              VariableBoolean(std::string(attributes::input4), false)} {
    fired_ = true;
    autoFire_.value = true;
    registerVariables({&inputs_[0], &inputs_[1], &inputs_[2], &inputs_[3]});
}

std::string_view VAudioParameterTriggerMix::getTypeName() const { return "VAudioParameterTriggerMix"; }

int VAudioParameterTriggerMix::setParameter(int id, float value) {
    if (VAudioParameterTrigger::setParameter(id, value) != -1) {
        return id;
    }
    if (id < firstMixInputId || id > lastMixInputId) {
        return -1;
    }
    inputs_[id - firstMixInputId].value = value != 0.0f;
    if (value != 0.0f) {
        fired_ = false;
    }
    return id;
}

int VAudioParameterTriggerMix::getParameterId(std::string_view name) const { return findId(mixIds, name); }

}  // namespace kestrane::core::parameters
