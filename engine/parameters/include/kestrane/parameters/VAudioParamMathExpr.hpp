#pragma once

#include "kestrane/graph/FAudioParam.hpp"

#include <memory>

namespace mu {
class Parser;
}

namespace kestrane::core::parameters {

// Pushes the value of a math expression (id 2, given as text) over the inputs a, b, c and d (ids 3 to 6)
// and the constants pi, e, epsilon and inf, limited to the value's range. The expression language has
// arithmetic, comparisons and functions but no loops, so an expression from a downloaded voice cannot
// hang the audio thread. Before an expression is given it pushes 0; an expression that does not compile
// is refused with an AudioGraphException listing the errors.
class VAudioParamMathExpr : public FAudioParam {
public:
    explicit VAudioParamMathExpr(const nodes::NodeConstructorContext& context);
    ~VAudioParamMathExpr() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    int setParameter(int id, float value) override;
    int setParameterEx(int id, std::string_view text, std::string_view contentFolder) override;
    void update() override;

    // The expression's value for the current inputs, unlimited; 0 without an expression.
    double evaluate() const;

private:
    void compile();

    VariableDouble inputs_[4];
    VariableString expression_;
    std::unique_ptr<mu::Parser> parser_;
};

}  // namespace kestrane::core::parameters
