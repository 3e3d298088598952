#include "kestrane/parameters/FAudioParamMath.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cmath>

namespace kestrane::core::parameters {

namespace {

constexpr int operandAId = 2;
constexpr int operandBId = 3;
constexpr int operatorId = 4;

constexpr NamedId mathIds[] = {
    {attributes::name, baseids::name},
    {attributes::operandA, operandAId},
    {attributes::operandB, operandBId},
    {attributes::operation, operatorId},
};

}  // namespace

FAudioParamMath::FAudioParamMath(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, true),
      operandA_(std::string(attributes::operandA), 0.0f),
      operandB_(std::string(attributes::operandB), 0.0f),
      operator_(std::string(attributes::operation), "+") {
    registerVariables({&operandA_, &operandB_, &operator_});
}

std::string_view FAudioParamMath::getTypeName() const { return "FAudioParameterMath"; }

int FAudioParamMath::setParameter(int id, float value) {
    if (id == operandAId) {
        operandA_.setValueClamped(value);
    } else if (id == operandBId) {
        operandB_.setValueClamped(value);
    } else {
        return -1;
    }
    markChanged();
    return id;
}

int FAudioParamMath::getParameterId(std::string_view name) const { return findId(mathIds, name); }

int FAudioParamMath::setParameterEx(int id, std::string_view text, std::string_view) {
    if (id != operatorId) {
        return -1;
    }
    operator_.value.assign(1, text.empty() ? '\0' : text.front());
    markChanged();
    return id;
}

void FAudioParamMath::update() {
    const float a = operandA_.value;
    const float b = operandB_.value;
    switch (operator_.value.empty() ? '\0' : operator_.value.front()) {
        case '+': output_ = b + a; break;
        case '-': output_ = a - b; break;
        case '*': output_ = b * a; break;
        case '/':
            if (b != 0.0f && !std::isnan(b)) {
                output_ = a / b;
            }
            break;
        default: break;
    }
    propagate();
}

}  // namespace kestrane::core::parameters
