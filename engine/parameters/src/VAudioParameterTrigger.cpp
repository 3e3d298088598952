#include "kestrane/parameters/VAudioParameterTrigger.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int autoFireId = 2;
constexpr NamedId triggerIds[] = {{attributes::name, baseids::name}, {attributes::autoFire, autoFireId}};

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

}  // namespace kestrane::core::parameters
