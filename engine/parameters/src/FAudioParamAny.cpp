#include "kestrane/parameters/FAudioParamAny.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int inputAId = 2;
constexpr int inputBId = 3;

constexpr NamedId anyIds[] = {
    {attributes::name, baseids::name},
    {attributes::operandA, inputAId},
    {attributes::operandB, inputBId},
};

}  // namespace

FAudioParamAny::FAudioParamAny(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, true),
      inputA_(std::string(attributes::operandA), 0.0f),
      inputB_(std::string(attributes::operandB), 0.0f) {
    output_ = 1.0f;
    registerVariables({&inputA_, &inputB_});
}

std::string_view FAudioParamAny::getTypeName() const { return "FAudioParameterAny"; }

int FAudioParamAny::setParameter(int id, float value) {
    if (id == inputAId) {
        output_ = inputA_.setValueClamped(value);
    } else if (id == inputBId) {
        output_ = inputB_.setValueClamped(value);
    } else {
        return -1;
    }
    markChanged();
    return id;
}

int FAudioParamAny::getParameterId(std::string_view name) const { return findId(anyIds, name); }

void FAudioParamAny::update() { propagate(); }

}  // namespace kestrane::core::parameters
