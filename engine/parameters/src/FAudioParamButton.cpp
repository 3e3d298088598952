/*
 * Toggles between an on number and an off number. Each update with the point inside the area flips
 * the state and pushes the output, while updates outside push nothing after the first one. Setting
 * the state directly refreshes the output.
 */
#include "kestrane/parameters/FAudioParamButton.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int stateId = 8;
constexpr int onId = 9;
constexpr int offId = 10;

// Label and style are answered and taken by nothing.
constexpr Setting buttonSettings[] = {
    switchSetting(attributes::state, stateId, false, SettingRule::onAboveHalf),
    freeNumberSetting(attributes::onValue, onId, 1.0f),
    freeNumberSetting(attributes::offValue, offId, 0.0f),
    textSetting(attributes::label, 11),
    textSetting(attributes::style, 12),
};

}  // namespace

FAudioParamButton::FAudioParamButton(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      state_(buttonSettings[0]),
      onValue_(buttonSettings[1]),
      offValue_(buttonSettings[2]) {
    output_ = offValue_.value;
    registerSettings(pointInAreaSettings, area_.variables(), true);
    registerSettings(buttonSettings, {&state_, &onValue_, &offValue_, nullptr, nullptr});
}

std::string_view FAudioParamButton::getTypeName() const { return "FAudioParameterButton"; }

int FAudioParamButton::setParameter(int id, float value) {
    const int handled = FAudioParam::setParameter(id, value);
    if (handled == stateId) {
        // Just the output is refreshed here; update() decides about the push, and sends nothing
        // for a point outside once outsideSeen_ is set.
        output_ = stateValue();
    }
    return handled;
}

void FAudioParamButton::update() {
    if (area_.contains()) {
        state_.value = !state_.value;
    } else if (outsideSeen_) {
        return;
    } else {
        // The first update outside passes through once, so the targets receive the current state
        // without a toggle.
        outsideSeen_ = true;
    }
    output_ = stateValue();
    propagate();
}

}  // namespace kestrane::core::parameters
