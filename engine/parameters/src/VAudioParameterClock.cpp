/*
 * A clock with one fixed period, taken from a setting; counting and beats are left to the base.
 * The first write of the period takes effect at once, while later ones follow the base's change
 * mode.
 */
#include "kestrane/parameters/VAudioParameterClock.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int periodId = 6;
constexpr Setting periodSettings[] = {numberSetting(attributes::period, periodId, 0.0f, 100.0f, 1.0f)};

}  // namespace

VAudioParameterClock::VAudioParameterClock(const nodes::NodeConstructorContext& context)
    : VAudioParameterClockBase(context), periodSetting_(periodSettings[0]) {
    registerSettings(periodSettings, {&periodSetting_});
}

std::string_view VAudioParameterClock::getTypeName() const { return "VAudioParameterClock"; }

int VAudioParameterClock::setParameter(int id, float value) {
    // The base applies every declared setting by its rule, the period included.
    const int handled = VAudioParameterClockBase::setParameter(id, value);
    if (handled != periodId) {
        return handled;
    }
    // Without this distinction, the first period could be deferred until a beat of a period nobody
    // had set.
    if (configured_) {
        applySettingChange();
    } else {
        applyPeriodSettings();
        configured_ = true;
    }
    return id;
}

// Also asked after a beat, which brings back the whole setting when KeepCounting had changed
// period_ for the beat before.
float VAudioParameterClock::nextPeriod() { return periodSetting_.value; }

void VAudioParameterClock::applyPeriodSettings() { period_ = nextPeriod(); }

}  // namespace kestrane::core::parameters
