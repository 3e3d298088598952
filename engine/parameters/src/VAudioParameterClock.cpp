#include "kestrane/parameters/VAudioParameterClock.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int periodId = 6;
constexpr NamedId periodIds[] = {{attributes::period, periodId}};

}  // namespace

VAudioParameterClock::VAudioParameterClock(const nodes::NodeConstructorContext& context)
    : VAudioParameterClockBase(context), periodSetting_(std::string(attributes::period), 1.0f, 0.0f, 100.0f) {
    registerVariables({&periodSetting_});
}

std::string_view VAudioParameterClock::getTypeName() const { return "VAudioParameterClock"; }

int VAudioParameterClock::setParameter(int id, float value) {
    if (id != periodId) {
        return VAudioParameterClockBase::setParameter(id, value);
    }
    periodSetting_.setValueClamped(value);
    if (configured_) {
        applySettingChange();
    } else {
        applyPeriodSettings();
        configured_ = true;
    }
    return id;
}

int VAudioParameterClock::getParameterId(std::string_view name) const { return findClockId(periodIds, name); }

float VAudioParameterClock::nextPeriod() { return periodSetting_.value; }

void VAudioParameterClock::applyPeriodSettings() { period_ = nextPeriod(); }

}  // namespace kestrane::core::parameters
