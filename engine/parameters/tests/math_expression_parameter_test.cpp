/*
 * Checks an expression parameter that compiles a text set under id 2 and, at a commit, evaluates
 * it over numeric inputs such as a, b and c under ids 3 to 5. DrivenParameter commits the
 * parameter and returns the numbers it pushed. Results outside the float range are limited, and a
 * text that does not compile throws with its error lines.
 */
#include "ParameterDriver.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/parameters/VAudioParamMathExpr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

using namespace kestrane::core::parameters;
using Pushes = std::vector<float>;

namespace math_expression_parameter_test {

constexpr float largest = std::numeric_limits<float>::max();

// Gives the message of the refusal, or an empty string when the text compiles. Exceptions of other
// types are not caught and fail the calling test.
std::string compileError(const std::string& text) {
    VAudioParamMathExpr expression({});
    try {
        expression.setParameterEx(2, text, "");
    } catch (const kestrane::exceptions::AudioGraphException& error) {
        return error.what();
    }
    return "";
}

TEST(MathExpression, EvaluatesOverItsInputsAtEachCommit) {
    VAudioParamMathExpr expression({});
    DrivenParameter driven(expression);
    EXPECT_EQ(driven.commit(), (Pushes{}));
    expression.setParameter(3, 1.0f);
    EXPECT_EQ(driven.commit(), (Pushes{0.0f}));  // no expression yet
    EXPECT_EQ(expression.setParameterEx(2, "a*b+sin(c)", ""), 2);
    expression.setParameter(3, 2.0f);
    expression.setParameter(4, 3.0f);
    expression.setParameter(5, 0.5f);
    // Three inputs were set but one number comes out: 2 * 3 + sin(0.5), about 6.479. The sum is
    // made in double and narrowed once, so that exact comparison holds.
    EXPECT_EQ(driven.commit(), (Pushes{static_cast<float>(2.0 * 3.0 + std::sin(0.5))}));
    expression.setParameter(4, -1.0f);
    EXPECT_EQ(driven.commit(), (Pushes{static_cast<float>(-2.0 + std::sin(0.5))}));
    EXPECT_EQ(expression.getValueById(1), static_cast<float>(-2.0 + std::sin(0.5)));
}

struct ConstantCase {
    const char* text;
    float pushed;
};

class MathExpressionValues : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(MathExpressionValues, AreLimitedToTheValueRange) {
    VAudioParamMathExpr expression({});
    DrivenParameter driven(expression);
    expression.setParameterEx(2, GetParam().text, "");
    // Setting the text is enough to make the commit push; no input has to change.
    EXPECT_EQ(driven.commit(), (Pushes{GetParam().pushed}));
}

INSTANTIATE_TEST_SUITE_P(Constants, MathExpressionValues,
                         ::testing::Values(ConstantCase{"pi", static_cast<float>(M_PI)}, ConstantCase{"e", 2.7182817f},
                                           ConstantCase{"epsilon", 1e-10f},
                                           ConstantCase{"1/a", largest},    // a is 0: +inf
                                           ConstantCase{"-1/a", -largest},  // -inf
                                           ConstantCase{"a/a", -largest},   // NaN
                                           ConstantCase{"-inf", -largest}, ConstantCase{"d < 1 ? 4 : 5", 4.0f}));

TEST(MathExpression, RefusesUnknownSymbolsWithTheErrorLines) {
    const std::string error = compileError("a*z+1");
    // regex_match must cover the whole message, so text before the heading or after the last error
    // line fails the test.
    EXPECT_TRUE(std::regex_match(error, std::regex("The math expression cannot be compiled:\n"
                                                   "(Error [0-9]+ Position: [0-9]+ Type: [A-Za-z ]+ Msg: [^\n]*\n)+")))
        << error;
    // Positions count from zero: in "a*z+1" the unknown z is at 2.
    EXPECT_NE(error.find("Position: 2 "), std::string::npos) << error;
    EXPECT_NE(compileError(""), "");
    EXPECT_NE(compileError("sin("), "");
}

TEST(MathExpression, KeepsTheRejectedTextAndNeedsNoValueSetting) {
    VAudioParamMathExpr expression({});
    EXPECT_THROW(expression.setParameterEx(2, "q", ""), kestrane::exceptions::AudioGraphException);
    // The throw must leave no pending change behind, or the next commit would push for a refused
    // text.
    EXPECT_FALSE(expression.isChanged());
    EXPECT_EQ(expression.setParameter(1, 5.0f), 1);  // the node's stored boolean, not the value
    EXPECT_EQ(expression.getValueById(1), 0.0f);
    EXPECT_EQ(expression.setParameter(7, 1.0f), -1);
    EXPECT_EQ(expression.getVersion(), "2.0.0");
}

}  // namespace math_expression_parameter_test
