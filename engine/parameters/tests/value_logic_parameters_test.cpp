/*
 * Checks which value the set, any, if, math and string parameters push for given inputs. A
 * RecordingNode stands as the target and keeps what it receives; a test writes inputs by id, calls
 * commit() directly or through pushedBy(), and compares the recorded target ids and values. The
 * comparison operators are tested on the free function comparisonHolds(), without a parameter or
 * target. Return values matter too: an accepted write answers its id, a refused one -1.
 */
#include "kestrane/testing/RecordingNode.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/FAudioParamAny.hpp"
#include "kestrane/parameters/FAudioParamIf.hpp"
#include "kestrane/parameters/FAudioParamMath.hpp"
#include "kestrane/parameters/FAudioParamSet.hpp"
#include "kestrane/parameters/VAudioParameterString.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrane::core::parameters;
using kestrane::core::nodes::NodeConstructorContext;

namespace value_logic_parameters_test {

using Numbers = std::vector<std::pair<int, float>>;
using Texts = std::vector<std::pair<int, std::string>>;

// Serves only as an input in the tables below; as an expected push it would never match, because
// NaN is unequal to itself.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Commits the parameter and answers the numbers its target received since the last call.
Numbers pushedBy(FAudioParam& parameter, RecordingNode& target) {
    // Cleared before the commit, so pushes from earlier commits cannot mix into the answer.
    target.numbers.clear();
    parameter.commit();
    return target.numbers;
}

TEST(SetParameter, PushesTheLastInputNotItsValue) {
    RecordingNode target;
    FAudioParamSet parameter(NodeConstructorContext{});
    parameter.addTarget(&target, 3);
    // The write to id 1 is accepted and leads to a push, but the 5 is not what goes out: no input
    // has been written yet, and the target gets 1.0.
    EXPECT_EQ(parameter.setParameter(1, 5.0f), 1);
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{3, 1.0f}}));
    EXPECT_EQ(parameter.setParameter(3, 5.0f), 3);
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{3, 5.0f}}));
    // A large negative input reaches the target unclamped.
    parameter.setParameter(2, -1e30f);
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{3, -1e30f}}));
    EXPECT_EQ(parameter.setParameter(101, 1.0f), -1);
    EXPECT_EQ(parameter.getParameterId(attributes::value), 1);
    EXPECT_EQ(parameter.getParameterId(attributes::exposed), -1);
    // The type name is spelled differently from the class name FAudioParamSet, so renaming the
    // class must not change this string.
    EXPECT_EQ(parameter.getTypeName(), "FAudioParameterSet");
}

TEST(AnyParameter, PushesWhicheverInputChangedLast) {
    RecordingNode target;
    FAudioParamAny parameter(NodeConstructorContext{});
    parameter.addTarget(&target, 0);
    parameter.setParameter(2, 2.0f);
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{0, 2.0f}}));
    parameter.setParameter(3, 7.0f);
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{0, 7.0f}}));
    // Id 2 already held 2.0, yet writing it again makes it the latest input: the write counts, not
    // a difference in value.
    parameter.setParameter(2, 2.0f);
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{0, 2.0f}}));
    // This parameter has no value input: id 1 is refused and the value attribute has no id.
    EXPECT_EQ(parameter.setParameter(1, 2.0f), -1);
    EXPECT_EQ(parameter.getParameterId(attributes::value), -1);
    EXPECT_EQ(parameter.getTypeName(), "FAudioParameterAny");
}

struct ComparisonCase {
    const char* operatorText;
    float a;
    float b;
    // Expected answer for a operatorText b, in that order.
    bool holds;
};

class Comparison : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(Comparison, FollowsTheOperatorTable) {
    const ComparisonCase& c = GetParam();
    // Passes the operator as text, the form in which the table must match it, including its letter
    // case.
    EXPECT_EQ(comparisonHolds(c.operatorText, c.a, c.b), c.holds);
}

// The operator must match as a whole: "=" is not equality and fails even for 2 and 2, "<>" is not
// "not equal", and "Equal" is not "equal". "=>" does work like ">=". An empty or unknown operator
// answers false whatever the operands are, so an if parameter with such an operator takes its else
// value.
INSTANTIATE_TEST_SUITE_P(
    IfParameter, Comparison,
    ::testing::Values(ComparisonCase{"", 1, 1, false}, ComparisonCase{"<", 1, 2, true},
                      ComparisonCase{"<", 2, 2, false}, ComparisonCase{">", 3, 2, true},
                      ComparisonCase{"=", 2, 2, false}, ComparisonCase{"<=", 2, 2, true},
                      ComparisonCase{">=", 1, 2, false}, ComparisonCase{"==", 2, 2, true},
                      ComparisonCase{"=>", 2, 2, true}, ComparisonCase{"!=", 1, 2, true},
                      ComparisonCase{"!!", 2, 2, false}, ComparisonCase{"<>", 3, 2, false},
                      ComparisonCase{"??", 1, 1, false}, ComparisonCase{"equal", 1, 1, true},
                      ComparisonCase{"less", 1, 2, true}, ComparisonCase{"lessOrEqual", 3, 2, false},
                      ComparisonCase{"greater", 3, 2, true}, ComparisonCase{"greaterOrEqual", 2, 2, true},
                      ComparisonCase{"notEqual", 2, 2, false}, ComparisonCase{"Equal", 1, 1, false},
                      // NaN: every relation holds except not-equal; unknown operators still never hold.
                      ComparisonCase{"<", notANumber, 1, true}, ComparisonCase{"==", 1, notANumber, true},
                      ComparisonCase{"!=", notANumber, notANumber, false},
                      ComparisonCase{"notEqual", notANumber, 1, false}, ComparisonCase{"=", notANumber, 1, false}));

TEST(IfParameter, PushesThenOrElse) {
    RecordingNode target;
    FAudioParamIf parameter(NodeConstructorContext{});
    parameter.addTarget(&target, 1);
    // Only the first of the two texts is used for the operator.
    EXPECT_EQ(parameter.setParameterEx(4, ">", "ignored"), 4);
    parameter.setParameter(2, 3.0f);
    parameter.setParameter(3, 2.0f);
    EXPECT_EQ(parameter.setParameter(5, 10.0f), 5);
    EXPECT_EQ(parameter.setParameter(6, -10.0f), 6);
    // Ids 2 and 3 are the operands, 5 and 6 the then and else values: 3 > 2 holds, so 10 goes out.
    // The five writes before the commit give a single push.
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{1, 10.0f}}));
    // An empty operator never holds, so the same operands now select -10.
    parameter.setParameterEx(4, "", "");
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{1, -10.0f}}));
    // Text and numbers are not interchangeable: a numeric operand refuses text, and the operator
    // refuses a number.
    EXPECT_EQ(parameter.setParameterEx(2, "x", ""), -1);
    EXPECT_EQ(parameter.setParameter(4, 1.0f), -1);
    EXPECT_EQ(parameter.getParameterId(attributes::operation), 4);
    EXPECT_EQ(parameter.getParameterId(attributes::elseValue), 6);
}

TEST(IfParameter, DefaultsCompareForEqualityOfZeroes) {
    RecordingNode target;
    FAudioParamIf parameter(NodeConstructorContext{});
    parameter.addTarget(&target, 1);
    // No input is written here, so the parameter is marked by hand before the commit; the 1.0
    // comes from its defaults alone.
    parameter.markChanged();
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{1, 1.0f}}));
}

struct ArithmeticCase {
    const char* operatorText;
    float a;
    float b;
    // The one number the target must receive; a case whose operator is unknown still expects a
    // push.
    float pushed;
};

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(Arithmetic, UsesTheFirstCharacterOfTheOperator) {
    const ArithmeticCase& c = GetParam();
    // A new target and parameter for each case, so the output starts at 0 and no case inherits the
    // result of another.
    RecordingNode target;
    FAudioParamMath parameter(NodeConstructorContext{});
    parameter.addTarget(&target, 2);
    parameter.setParameterEx(4, c.operatorText, "");
    parameter.setParameter(2, c.a);
    parameter.setParameter(3, c.b);
    // Three writes followed by one commit must reach the target as one push. The operator text is
    // added to a failure message to tell which case broke.
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{2, c.pushed}})) << c.operatorText;
}

// Only the first character selects the operation, so "+plus" adds. "%" and the empty text select
// none, and the starting 0 is pushed.
INSTANTIATE_TEST_SUITE_P(MathParameter, Arithmetic,
                         ::testing::Values(ArithmeticCase{"+", 2, 3, 5}, ArithmeticCase{"+plus", 2, 3, 5},
                                           ArithmeticCase{"-", 2, 3, -1}, ArithmeticCase{"*", 2, 3, 6},
                                           ArithmeticCase{"/", 3, 2, 1.5f},
                                           // the output starts at 0 and stays on division by 0 or NaN
                                           ArithmeticCase{"/", 3, 0, 0}, ArithmeticCase{"/", 3, notANumber, 0},
                                           ArithmeticCase{"%", 3, 2, 0}, ArithmeticCase{"", 3, 2, 0}));

TEST(MathParameter, DivisionByZeroRepeatsThePreviousOutput) {
    RecordingNode target;
    FAudioParamMath parameter(NodeConstructorContext{});
    parameter.addTarget(&target, 2);
    parameter.setParameter(2, 8.0f);
    parameter.setParameter(3, 2.0f);
    parameter.setParameterEx(4, "/", "");
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{2, 4.0f}}));
    // 8 / 2 gave 4. With a divisor of 0 the push is not suppressed: the target receives the 4 a
    // second time.
    parameter.setParameter(3, 0.0f);
    EXPECT_EQ(pushedBy(parameter, target), (Numbers{{2, 4.0f}}));
}

TEST(StringParameter, PushesItsTextToSimpleTargetsOnly) {
    RecordingNode target;
    VAudioParameterString parameter(NodeConstructorContext{});
    parameter.addTarget(&target, 12);
    // The element target is registered to show that it receives nothing: target.elements stays
    // empty through all three commits.
    parameter.addElementTarget(&target, 13, 0);
    EXPECT_TRUE(parameter.isChanged()) << "construction marks it changed";
    parameter.commit();
    // The first commit pushes even the empty text, because a new parameter counts as changed.
    EXPECT_EQ(target.texts, (Texts{{12, ""}}));
    EXPECT_EQ(parameter.setParameterString(1, "robot"), 1);
    parameter.commit();
    // Ids 1 and 100 write the same text: "alien" set through 100 is read back through 1 below.
    EXPECT_EQ(parameter.setParameterString(100, "alien"), 100);
    parameter.commit();
    // The list is not cleared between commits here, so it shows every push in order.
    EXPECT_EQ(target.texts, (Texts{{12, ""}, {12, "robot"}, {12, "alien"}}));
    EXPECT_TRUE(target.numbers.empty());
    EXPECT_TRUE(target.elements.empty());
    // Id 112 is what the text attribute resolves to, yet a string written to it is refused and the
    // text stays "alien".
    EXPECT_EQ(parameter.setParameterString(112, "label"), -1);
    EXPECT_EQ(parameter.getStringValue(1), "alien");
    EXPECT_EQ(parameter.getStringValue(2), "");
    EXPECT_EQ(parameter.getValueById(baseids::outputMode), 3.0f);
    EXPECT_EQ(parameter.getParameterId(attributes::text), 112);
    // Only a selection of the base's Variables is registered: not the numeric value.
    EXPECT_EQ(parameter.getVariables().count(attributes::value), 0u);
    // The string value and keep are registered, so both names can be looked up among the
    // Variables.
    EXPECT_EQ(parameter.getVariables().count(attributes::stringValue), 1u);
    EXPECT_EQ(parameter.getVariables().count(attributes::keep), 1u);
}

}  // namespace value_logic_parameters_test
