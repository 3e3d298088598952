#include "kestrane/parameters/VAudioParameterBoolean2Trigger.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int flagId = 3;
constexpr int edgeId = 4;

enum Edge : std::int32_t { AnyChange = 0, Rising = 1, Falling = 2 };

constexpr NamedId edgeIds[] = {
    {attributes::name, baseids::name}, {attributes::flag, flagId}, {attributes::edge, edgeId}};

bool edgeQualifies(std::int32_t mode, bool previous, bool now) {
    switch (mode) {
        case Rising: return now && !previous;
        case Falling: return !now && previous;
        default: return now != previous;
    }
}

}  // namespace

VAudioParameterBoolean2Trigger::VAudioParameterBoolean2Trigger(const nodes::NodeConstructorContext& context)
    : VAudioParameterTrigger(context),
      input_(std::string(attributes::flag), false),
      edgeMode_(std::string(attributes::edge), AnyChange, AnyChange, Falling) {
    fired_ = true;
    autoFire_.value = true;
    registerVariables({&input_, &edgeMode_});
}

std::string_view VAudioParameterBoolean2Trigger::getTypeName() const { return "VAudioParameterBoolean2Trigger"; }

int VAudioParameterBoolean2Trigger::setParameter(int id, float value) {
    if (VAudioParameterTrigger::setParameter(id, value) != -1) {
        return id;
    }
    if (id == edgeId) {
        edgeMode_.setValueClamped(value);
        return id;
    }
    if (id != flagId) {
        return -1;
    }
    const bool now = value != 0.0f;
    input_.value = now;
    if (edgeQualifies(edgeMode_.value, previous_, now)) {
        fired_ = false;
    }
    previous_ = now;
    return id;
}

int VAudioParameterBoolean2Trigger::getParameterId(std::string_view name) const { return findId(edgeIds, name); }

}  // namespace kestrane::core::parameters
