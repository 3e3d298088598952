/*
 * Combines two operands with one of four arithmetic operators and pushes the result. The operator
 * is a single character, stored by setParameterEx() and read by update(). When the operator is
 * unknown or the divisor unusable, the previous output is pushed again.
 */
#include "kestrane/parameters/FAudioParamMath.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cmath>

namespace kestrane::core::parameters {

namespace {

constexpr int operandAId = 2;
constexpr int operandBId = 3;
constexpr int operatorId = 4;

constexpr Setting mathSettings[] = {
    freeNumberSetting(attributes::operandA, operandAId, 0.0f),
    freeNumberSetting(attributes::operandB, operandBId, 0.0f),
    textSetting(attributes::operation, operatorId),
};

}  // namespace

FAudioParamMath::FAudioParamMath(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      operandA_(mathSettings[0]),
      operandB_(mathSettings[1]),
      operator_(std::string(attributes::operation), "+") {
    registerSettings(mathSettings, {&operandA_, &operandB_, &operator_});
}

std::string_view FAudioParamMath::getTypeName() const { return "FAudioParameterMath"; }

int FAudioParamMath::setParameterEx(int id, std::string_view text, std::string_view) {
    if (id != operatorId) {
        return -1;
    }
    // Just the first character is kept, so "*x" acts as *. An empty text becomes a null character,
    // which matches no operator in update().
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
            // After 6 / 3 has given 2, setting b to 0 or NaN leaves output_ at 2, and propagate()
            // below sends that 2 once more.
            if (b != 0.0f && !std::isnan(b)) {
                output_ = a / b;
            }
            break;
        default: break;
    }
    propagate();
}

}  // namespace kestrane::core::parameters
