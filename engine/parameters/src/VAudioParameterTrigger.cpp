/*
 * Sends pulses: a 1 followed by a 0 one tick later. fired_ and autoFire_ decide whether tick()
 * starts a pulse, and a derived type can clear fired_ to ask for another one.
 */
#include "kestrane/parameters/VAudioParameterTrigger.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr Setting autoFireSetting = switchSetting(attributes::autoFire, 2, false);
constexpr Setting namedAutoFire[] = {autoFireSetting};
constexpr Setting autoFireByIdOnly[] = {autoFireSetting.takenByIdOnly()};

}  // namespace

VAudioParameterTrigger::VAudioParameterTrigger(const nodes::NodeConstructorContext& context)
    : VAudioParameterTrigger(context, AutoFireInput::named) {}

VAudioParameterTrigger::VAudioParameterTrigger(const nodes::NodeConstructorContext& context, AutoFireInput autoFire)
    : FAudioParam(context, BaseSettings::allByIdBeyondName), autoFire_(autoFireSetting) {
    switch (autoFire) {
        case AutoFireInput::named: registerSettings(namedAutoFire, {&autoFire_}); break;
        case AutoFireInput::byIdOnly: registerSettings(autoFireByIdOnly, {&autoFire_}); break;
        // The variable is registered without a setting, so no id is tied to it here.
        case AutoFireInput::notTaken: registerVariables({&autoFire_}); break;
    }
}

std::string_view VAudioParameterTrigger::getTypeName() const { return "VAudioParameterTrigger"; }

int VAudioParameterTrigger::setParameter(int id, float value) {
    // Ids that are not base settings go straight to FAudioNode, past FAudioParam::setParameter().
    return isBaseSettingId(id) ? FAudioParam::setParameter(id, value) : FAudioNode::setParameter(id, value);
}

void VAudioParameterTrigger::tick(std::uint32_t) {
    // Ending a pulse comes before starting one, so two pulses cannot run together: with a request
    // waiting, one tick sends 0 and the next sends 1.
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
