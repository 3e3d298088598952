#include "kestrane/parameters/FAudioParamRange.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr NamedId rangeIds[] = {
    {attributes::name, baseids::name},
    {attributes::value, baseids::value},
    {attributes::inMin, 2},
    {attributes::inMax, 3},
    {attributes::outMin, 4},
    {attributes::outMax, 5},
};

}  // namespace

FAudioParamRange::FAudioParamRange(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, true),
      inputMinimum_(std::string(attributes::inMin), 0.0f),
      inputMaximum_(std::string(attributes::inMax), 1.0f),
      outputMinimum_(std::string(attributes::outMin), 0.0f),
      outputMaximum_(std::string(attributes::outMax), 1.0f) {
    registerVariables({&inputMinimum_, &inputMaximum_, &outputMinimum_, &outputMaximum_});
}

std::string_view FAudioParamRange::getTypeName() const { return "FAudioParameterRange"; }

int FAudioParamRange::setParameter(int id, float value) {
    VariableFloat* const byId[] = {&value_, &inputMinimum_, &inputMaximum_, &outputMinimum_, &outputMaximum_};
    if (id < 1 || id > 5) {
        return -1;
    }
    byId[id - 1]->setValueClamped(value);
    markChanged();
    return id;
}

int FAudioParamRange::getParameterId(std::string_view name) const { return findId(rangeIds, name); }

void FAudioParamRange::update() {
    const float inMin = inputMinimum_.value;
    const float inMax = inputMaximum_.value;
    const float outMin = outputMinimum_.value;
    const float outMax = outputMaximum_.value;
    output_ = inMax == inMin ? outMax : outMin + (value_.value - inMin) * ((outMax - outMin) / (inMax - inMin));
    propagate();
}

}  // namespace kestrane::core::parameters
