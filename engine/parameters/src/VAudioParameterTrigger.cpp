#include "kestrane/parameters/VAudioParameterTrigger.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int autoFireId = 2;
constexpr int firstMixInputId = 3;
constexpr int lastMixInputId = 6;
constexpr int flagId = 3;
constexpr int edgeId = 4;

enum Edge : std::int32_t { AnyChange = 0, Rising = 1, Falling = 2 };

constexpr NamedId triggerIds[] = {{attributes::name, baseids::name}, {attributes::autoFire, autoFireId}};
constexpr NamedId mixIds[] = {
    {attributes::name, baseids::name}, {attributes::input1, 3}, {attributes::input2, 4},
    {attributes::input3, 5},           {attributes::input4, 6},
};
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

VAudioParameterTrigger::VAudioParameterTrigger(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all), autoFire_(std::string(attributes::autoFire), false) {
    registerVariables({&autoFire_});
}

std::string_view VAudioParameterTrigger::getTypeName() const { return "VAudioParameterTrigger"; }

int VAudioParameterTrigger::setParameter(int id, float value) {
    if (FAudioParam::setParameter(id, value) != -1) {
        return id;
    }
    if (id != autoFireId) {
        return -1;
    }
    autoFire_.value = value != 0.0f;
    return id;
}

int VAudioParameterTrigger::getParameterId(std::string_view name) const { return findId(triggerIds, name); }

void VAudioParameterTrigger::tick(std::uint32_t) {
    if (pulseIsUp()) {
        endPulse();
    } else if (!fired_ && autoFire_.value) {
        fired_ = true;
        firePulse();
    }
}

void VAudioParameterTrigger::firePulse() {
    value_.setValueClamped(1.0f);
    markChanged();
}

void VAudioParameterTrigger::endPulse() {
    value_.setValueClamped(0.0f);
    markChanged();
}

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
