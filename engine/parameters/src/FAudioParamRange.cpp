/*
 * Maps the value linearly from an input range to an output range and pushes the result.
 */
#include "kestrane/parameters/FAudioParamRange.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr Setting rangeSettings[] = {
    freeNumberSetting(attributes::inMin, 2, 0.0f),
    freeNumberSetting(attributes::inMax, 3, 1.0f),
    freeNumberSetting(attributes::outMin, 4, 0.0f),
    freeNumberSetting(attributes::outMax, 5, 1.0f),
};

}  // namespace

FAudioParamRange::FAudioParamRange(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameAndValue),
      inputMinimum_(rangeSettings[0]),
      inputMaximum_(rangeSettings[1]),
      outputMinimum_(rangeSettings[2]),
      outputMaximum_(rangeSettings[3]) {
    registerSettings(rangeSettings, {&inputMinimum_, &inputMaximum_, &outputMinimum_, &outputMaximum_});
}

std::string_view FAudioParamRange::getTypeName() const { return "FAudioParameterRange"; }

void FAudioParamRange::update() {
    const float inMin = inputMinimum_.value;
    const float inMax = inputMaximum_.value;
    const float outMin = outputMinimum_.value;
    const float outMax = outputMaximum_.value;
    // With input 0 to 10 and output 100 to 200, a value of 2.5 gives 125. Nothing is clamped, so
    // 12 gives 220. An input range of zero width would divide by zero and yields the output
    // maximum instead.
    output_ = inMax == inMin ? outMax : outMin + (value_.value - inMin) * ((outMax - outMin) / (inMax - inMin));
    propagate();
}

}  // namespace kestrane::core::parameters
