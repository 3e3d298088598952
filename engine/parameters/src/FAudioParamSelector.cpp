/*
 * Pushes a chosen number whenever an update finds the value inside a window, and sends nothing
 * otherwise.
 */
#include "kestrane/parameters/FAudioParamSelector.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/InsideSwitch.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr Setting selectorSettings[] = {
    freeNumberSetting(attributes::low, 2, 0.0f),
    freeNumberSetting(attributes::high, 3, 1.0f),
    freeNumberSetting(attributes::number, 4, 1.0f),
};

}  // namespace

FAudioParamSelector::FAudioParamSelector(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameAndValue),
      low_(selectorSettings[0]),
      high_(selectorSettings[1]),
      number_(selectorSettings[2]) {
    registerSettings(selectorSettings, {&low_, &high_, &number_});
}

std::string_view FAudioParamSelector::getTypeName() const { return "FAudioParameterSelector"; }

void FAudioParamSelector::update() {
    // No earlier result is remembered, so each update inside the window pushes again, even with an
    // unchanged value. Outside it, a newly set number does not reach the output until an update
    // finds the value inside.
    if (withinWindow(value_.value, low_.value, high_.value)) {
        output_ = number_.value;
        propagate();
    }
}

}  // namespace kestrane::core::parameters
