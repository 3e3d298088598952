#include "kestrane/parameters/VAudioParameterSetOnTrigger.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

VAudioParameterSetOnTrigger::VAudioParameterSetOnTrigger(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      input_(std::string(attributes::heldValue), 0.0f),
      trigger_(std::string(attributes::trigger), false) {
    registerVariables({&input_, &trigger_});
}

std::string_view VAudioParameterSetOnTrigger::getTypeName() const { return "VAudioParameterSetOnTrigger"; }

int VAudioParameterSetOnTrigger::setParameter(int id, float value) {
    if (FAudioParam::setParameter(id, value) != -1) {
        return id;
    }
    if (id == 2) {
        input_.setValueClamped(value);
        return id;
    }
    if (id != 3) {
        return -1;
    }
    trigger_.value = value != 0.0f;
    if (trigger_.value) {
        markChanged();
    }
    return id;
}

int VAudioParameterSetOnTrigger::getParameterId(std::string_view name) const {
    constexpr NamedId buttonIds[] = {
        {attributes::name, baseids::name}, {attributes::heldValue, 2}, {attributes::trigger, 3}};
    return findId(buttonIds, name);
}

void VAudioParameterSetOnTrigger::update() {
    output_ = input_.value;
    propagate();
}

}  // namespace kestrane::core::parameters
