#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Combines operand A (id 2) and operand B (id 3) with the operator (id 4, taken as text; only its first
// character counts): +, -, * or /. Division by 0 or NaN, and an unknown operator, push the previous output
// again. The output starts at 0.
class FAudioParamMath : public FAudioParam {
public:
    explicit FAudioParamMath(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameterEx(int id, std::string_view text, std::string_view contentFolder) override;
    void update() override;

private:
    VariableFloat operandA_;
    VariableFloat operandB_;
    VariableString operator_;
};

}  // namespace kestrane::core::parameters
