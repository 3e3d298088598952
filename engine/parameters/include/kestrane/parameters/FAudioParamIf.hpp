#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Compares operand A (id 2) with operand B (id 3) by the operator text (id 4, taken as text) and pushes
// the then-value (id 5) when the comparison holds, else the else-value (id 6).
class FAudioParamIf : public FAudioParam {
public:
    explicit FAudioParamIf(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameterEx(int id, std::string_view text, std::string_view contentFolder) override;
    void update() override;

private:
    VariableFloat operandA_;
    VariableFloat operandB_;
    VariableString operator_;
    VariableFloat thenValue_;
    VariableFloat elseValue_;
};

// Whether `a <operatorText> b` holds: one symbol < or >; two characters decided by the first (!, <, =, >
// for !=, <=, ==, >=); longer texts one of the comparison words. Any other text never holds. With a NaN
// operand every relation holds except not-equal.
bool comparisonHolds(std::string_view operatorText, float a, float b);

}  // namespace kestrane::core::parameters
