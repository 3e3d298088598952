/*
 * Tests whether the value lies in a window and pushes one number for inside and another for
 * outside. The switch filters the results: update() ends without a push when the switch does not
 * accept the new side or its send mode excludes that side.
 */
#include "kestrane/parameters/FAudioParamInRange.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int lowId = 2;
constexpr int highId = 3;
constexpr int sendModeId = 4;

constexpr Setting inRangeWindowSettings[] = {
    freeNumberSetting(attributes::low, lowId, 0.0f),
    freeNumberSetting(attributes::high, highId, 1.0f),
};
constexpr std::array<Setting, 4> inRangeSwitchSettings = InsideSwitch::settingsFrom(sendModeId);

}  // namespace

FAudioParamInRange::FAudioParamInRange(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameAndValue),
      low_(inRangeWindowSettings[0]),
      high_(inRangeWindowSettings[1]),
      switch_(inRangeSwitchSettings) {
    registerSettings(inRangeWindowSettings, {&low_, &high_});
    registerSettings(inRangeSwitchSettings, switch_.variables(), true);
}

std::string_view FAudioParamInRange::getTypeName() const { return "FAudioParameterInRange"; }

int FAudioParamInRange::setParameter(int id, float value) {
    // The switch is asked first, with ids counted from sendModeId, so id 5 becomes 1; ids it
    // refuses, such as the window bounds, go to the base.
    if (!switch_.set(id - sendModeId, value)) {
        return FAudioParam::setParameter(id, value);
    }
    markChanged();
    return id;
}

void FAudioParamInRange::update() {
    const bool inside = withinWindow(value_.value, low_.value, high_.value);
    // Unlike in FAudioParamInArea, output_ keeps its former number when the send mode suppresses
    // the push.
    if (!switch_.enter(inside) || !switch_.sends(inside)) {
        return;
    }
    output_ = inside ? switch_.inNumber.value : switch_.outNumber.value;
    propagate();
}

}  // namespace kestrane::core::parameters
