#include "kestrane/parameters/FAudioParamSet.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int firstInputId = 2;
constexpr int secondInputId = 3;

constexpr NamedId setIds[] = {
    {attributes::name, baseids::name},
    {attributes::value, baseids::value},
    {attributes::operandA, firstInputId},
    {attributes::operandB, secondInputId},
};

}  // namespace

FAudioParamSet::FAudioParamSet(const nodes::NodeConstructorContext& context) : FAudioParam(context, true) {
    output_ = 1.0f;
}

std::string_view FAudioParamSet::getTypeName() const { return "FAudioParameterSet"; }

int FAudioParamSet::setParameter(int id, float value) {
    if (id == baseids::value) {
        value_.setValueClamped(value);
    } else if (id == firstInputId || id == secondInputId) {
        output_ = value;
    } else {
        return -1;
    }
    markChanged();
    return id;
}

int FAudioParamSet::getParameterId(std::string_view name) const { return findId(setIds, name); }

void FAudioParamSet::update() { propagate(); }

}  // namespace kestrane::core::parameters
