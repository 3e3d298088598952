/*
 * Forwards whichever of two number inputs was set last: setParameter() copies that input to the
 * output, and update() pushes it to the targets.
 */
#include "kestrane/parameters/FAudioParamAny.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int inputAId = 2;
constexpr int inputBId = 3;

constexpr Setting anySettings[] = {
    freeNumberSetting(attributes::operandA, inputAId, 0.0f),
    freeNumberSetting(attributes::operandB, inputBId, 0.0f),
};

}  // namespace

FAudioParamAny::FAudioParamAny(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly), inputA_(anySettings[0]), inputB_(anySettings[1]) {
    output_ = 1.0f;
    registerSettings(anySettings, {&inputA_, &inputB_});
}

std::string_view FAudioParamAny::getTypeName() const { return "FAudioParameterAny"; }

int FAudioParamAny::setParameter(int id, float value) {
    // The base stores the number first and the output is then read back from the input's Variable,
    // so copying before this call would send the previous number.
    const int handled = FAudioParam::setParameter(id, value);
    if (handled != -1) {
        output_ = (handled == inputAId ? inputA_ : inputB_).value;
    }
    return handled;
}

void FAudioParamAny::update() { propagate(); }

}  // namespace kestrane::core::parameters
