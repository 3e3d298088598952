/*
 * Turns a point's position against an area into one of two numbers, for inside and outside.
 * update() tests the point, lets the switch decide whether the result counts, then stores the
 * number and pushes it if the send mode allows.
 */
#include "kestrane/parameters/FAudioParamInArea.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int areaSendModeId = 8;

constexpr std::array<Setting, 4> inAreaSwitchSettings = InsideSwitch::settingsFrom(areaSendModeId);

}  // namespace

FAudioParamInArea::FAudioParamInArea(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly), switch_(inAreaSwitchSettings) {
    registerSettings(pointInAreaSettings, area_.variables(), true);
    registerSettings(inAreaSwitchSettings, switch_.variables(), true);
}

std::string_view FAudioParamInArea::getTypeName() const { return "FAudioParameterInArea"; }

int FAudioParamInArea::setParameter(int id, float value) {
    // The switch numbers its settings from 0, so id 10 reaches it as 2; what it does not take goes
    // to the base.
    if (!switch_.set(id - areaSendModeId, value)) {
        return FAudioParam::setParameter(id, value);
    }
    markChanged();
    return id;
}

void FAudioParamInArea::update() {
    const bool inside = area_.contains();
    if (!switch_.enter(inside)) {
        return;
    }
    // The output takes the new number even when the send mode holds back the push.
    output_ = inside ? switch_.inNumber.value : switch_.outNumber.value;
    if (switch_.sends(inside)) {
        propagate();
    }
}

}  // namespace kestrane::core::parameters
