/*
 * Pins down the typed variables and the text helpers they are filled from. The variable tests
 * cover construction, clamping, normalisation, typed access to default and bounds, and copying;
 * the exact error texts are part of what is checked. The helper tests fix how text is split and
 * how a leading number is read, and the float list tests at the end bring both together with
 * clamping. Every test makes its own variables, so the order of the tests does not matter.
 */
#include "kestrane/core/StringToFloat.hpp"
#include "kestrane/core/TextPieces.hpp"
#include "kestrane/core/TypedVariables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace kestrane::core;
using kestrane::exceptions::VariableException;

namespace variable_test {

// Turns a VariableException into its message so that a test can compare it as a string. An action
// that throws nothing gives a text that matches no expected message, and an exception of another
// type passes through and fails the test.
template <class Action>
std::string variableErrorOf(Action&& action) {
    try {
        action();
    } catch (const VariableException& caught) {
        return caught.what();
    }
    return "(nothing thrown)";
}

// Compares unequal to everything, itself included, so a test that expects it back has to ask
// std::isnan.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

TEST(Variable, ConstructorsSetTypeDefaultRangeAndValue) {
    const VariableFloat ranged("gain", 0.5f, 0.0f, 1.0f, "linear gain", 1);
    EXPECT_EQ(ranged.getType(), VariableType::Float);
    EXPECT_EQ(ranged.value, 0.5f);
    EXPECT_EQ(ranged.getDefault<float>(), 0.5f);
    EXPECT_TRUE(ranged.hasRange());
    EXPECT_EQ(ranged.getMax<float>(), 1.0f);
    EXPECT_EQ(ranged.getFlags(), 1);
    EXPECT_EQ(ranged.getDescription(), "linear gain");

    const VariableInteger integer("count", 3, 0, 10);
    EXPECT_EQ(integer.getType(), VariableType::Integer);
    EXPECT_EQ(integer.getMin<std::int32_t>(), 0);

    const VariableBoolean boolean("on", true);
    EXPECT_EQ(boolean.getType(), VariableType::Boolean);
    EXPECT_TRUE(boolean.value);
    EXPECT_FALSE(boolean.hasRange());

    EXPECT_EQ(VariableString("label", "hi").value, "hi");
    EXPECT_EQ(VariableDouble("d", 2.5).getType(), VariableType::Double);
    EXPECT_EQ(VariablePath("file").getType(), VariableType::Path);
    EXPECT_EQ(VariableFloatList("list").getType(), VariableType::FloatList);
    // Without a range the bounds are the integer 0.
    EXPECT_EQ(VariablePath("file").getMin<std::int32_t>(), 0);
}

struct ClampCase {
    float minimum;
    float maximum;
    float input;
    float stored;
};

class FloatClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(FloatClamp, StoresAndReturnsTheClampedValue) {
    const ClampCase& c = GetParam();
    // The minimum is also the default, so where the minimum is the expected result the stored
    // value alone would not show that the call did anything; the returned value is checked too.
    VariableFloat variable("v", c.minimum, c.minimum, c.maximum);
    EXPECT_EQ(variable.setValueClamped(c.input), c.stored);
    EXPECT_EQ(variable.value, c.stored);
}

// The inverted cases fix the order of the comparisons: with minimum 1 and maximum 0, an input of
// 0.5 is raised to 1 and not lowered to 0 afterwards. A plain min(max(input, minimum), maximum)
// would give 0 there. NaN must end at the minimum.
INSTANTIATE_TEST_SUITE_P(Variable, FloatClamp,
                         ::testing::Values(ClampCase{0, 1, 0.5f, 0.5f}, ClampCase{0, 1, -2, 0}, ClampCase{0, 1, 7, 1},
                                           ClampCase{0, 1, notANumber, 0},
                                           // inverted range: at or above the minimum gives the maximum
                                           ClampCase{1, 0, 1, 0}, ClampCase{1, 0, 5, 0}, ClampCase{1, 0, 0.5f, 1}));

TEST(Variable, UnrangedFloatStoresAnyValue) {
    VariableFloat variable("v", 0.0f);
    EXPECT_TRUE(std::isnan(variable.setValueClamped(notANumber)));
    EXPECT_EQ(variable.setValueClamped(-1e30f), -1e30f);
}

TEST(Variable, IntegerTruncatesTowardZeroThenClamps) {
    VariableInteger ranged("n", 0, -1, 3);
    EXPECT_EQ(ranged.setValueClamped(2.9f), 2);
    // Truncation gives 0, which is inside the range; rounding down would give -1.
    EXPECT_EQ(ranged.setValueClamped(-0.9f), 0);
    EXPECT_EQ(ranged.setValueClamped(-7.0f), -1);
    // 1e20 does not fit in 32 bits, and casting such a float straight to an integer is undefined
    // in C++, so the limit has to be applied without relying on that cast. The same holds for NaN,
    // which gives the minimum.
    EXPECT_EQ(ranged.setValueClamped(1e20f), 3);
    EXPECT_EQ(ranged.setValueClamped(notANumber), -1);
    VariableInteger unranged("n", 0);
    EXPECT_EQ(unranged.setValueClamped(-2.5f), -2);
    // With no range to clamp to, the limit of the integer type takes its place.
    EXPECT_EQ(unranged.setValueClamped(1e20f), std::numeric_limits<std::int32_t>::max());
}

TEST(Variable, Normalisation) {
    VariableFloat unit("v", 2.0f, 0.0f, 1.0f);
    // The value lies outside the range on purpose: (2 - 0) / (1 - 0) = 2, so the result is not
    // limited to 0 .. 1.
    unit.value = 2.0f;
    EXPECT_EQ(unit.getNormalized(), 2.0f);

    const VariableFloat flat("v", 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(variableErrorOf([&] { (void)flat.getNormalized(); }),
              "Variable::getNormalized: variable cannot be normalised (min = max)");

    // NaN bounds are not equal to each other, so a test for min == max alone would let them
    // through.
    const VariableFloat nanBounds("v", 0.0f, notANumber, notANumber);
    EXPECT_EQ(variableErrorOf([&] { (void)nanBounds.getNormalized(); }),
              "Variable::getNormalized: variable cannot be normalised (min = max)");

    // An unranged float holds integer bounds: the access error comes first.
    const VariableFloat unranged("level", 0.0f);
    // The message names getMax, so the maximum has to be read before the minimum.
    EXPECT_EQ(variableErrorOf([&] { (void)unranged.getNormalized(); }),
              "Variable::getMax: bad variant access while trying to get an float from variable level");
}

TEST(Variable, AccessErrorsNameWhereTypeAndVariable) {
    const VariableFloat unranged("level", 0.0f);
    EXPECT_EQ(variableErrorOf([&] { (void)unranged.getMin<float>(); }),
              "Variable::getMin: bad variant access while trying to get an float from variable level");
    const VariableInteger integer("count", 1, 0, 4);
    EXPECT_EQ(variableErrorOf([&] { (void)integer.getMax<float>(); }),
              "Variable::getMax: bad variant access while trying to get an float from variable count");
    EXPECT_EQ(variableErrorOf([&] { (void)unranged.getMax<double>(); }),
              "Variable::getMax: bad variant access while trying to get an double from variable level");
    // The stored default is an integer and is not converted: asking for another type is an error
    // even where the number would fit.
    EXPECT_EQ(variableErrorOf([&] { (void)integer.getDefault<float>(); }),
              "Variable::getDefault: bad variant access while trying to get an float from variable count");
    EXPECT_EQ(variableErrorOf([&] { (void)unranged.getMin<bool>(); }),
              "Variable::getMin: bad variant access while trying to get an bool from variable level");
}

// A field keeps the type it was constructed with. The float bounds can be set here because the
// variable was made with a range; without one they would hold integers and refuse a float.
TEST(Variable, SetWritesOnlyTheStoredAlternative) {
    VariableFloat ranged("gain", 0.5f, 0.0f, 1.0f);
    ranged.set(VariableField::Default, 0.25f);
    ranged.set(VariableField::Minimum, -1.0f);
    ranged.set(VariableField::Maximum, 2.0f);
    EXPECT_EQ(ranged.getDefault<float>(), 0.25f);
    EXPECT_EQ(ranged.getMin<float>(), -1.0f);
    EXPECT_EQ(ranged.getMax<float>(), 2.0f);

    VariableInteger integer("count", 1);
    EXPECT_EQ(variableErrorOf([&] { integer.set(VariableField::Default, 2.0f); }),
              "Variable::set: incorrect type when trying to set an float as default to variable count");
    // The refused set must leave the old default in place.
    EXPECT_EQ(integer.getDefault<std::int32_t>(), 1);
    EXPECT_EQ(variableErrorOf([&] { integer.set(VariableField::Minimum, 2.0f); }),
              "Variable::set: incorrect type when trying to set an float as minimum to variable count");
    EXPECT_EQ(variableErrorOf([&] { integer.set(VariableField::Maximum, true); }),
              "Variable::set: incorrect type when trying to set an bool as  maximum to variable count");

    VariableBoolean boolean("on", false);
    boolean.set(VariableField::Default, true);
    EXPECT_TRUE(boolean.getDefault<bool>());
}

TEST(Variable, CopyAssignmentCopiesEveryField) {
    VariableFloat source("a", 1.0f, 0.0f, 2.0f, "first", 1);
    // Differs from the default of 1, so a copy that started again from the default would be
    // noticed.
    source.value = 1.5f;
    VariableFloat target("b", 0.0f);
    target = source;
    EXPECT_EQ(target.getName(), "a");
    EXPECT_EQ(target.value, 1.5f);
    EXPECT_TRUE(target.hasRange());
    EXPECT_EQ(target.getMax<float>(), 2.0f);
    EXPECT_EQ(target.getDescription(), "first");
}

struct ConversionCase {
    const char* text;
    float number;
};

class StringToFloatAccepts : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StringToFloatAccepts, TheLongestLeadingNumber) { EXPECT_EQ(stringToFloat(GetParam().text), GetParam().number); }

// Reading stops at the first character that cannot continue the number, so 2.5x gives 2.5. The
// finite numbers are all exact in binary, which is why they can be compared with plain equality.
INSTANTIATE_TEST_SUITE_P(Variable, StringToFloatAccepts,
                         ::testing::Values(ConversionCase{"250", 250}, ConversionCase{"1e3", 1000},
                                           ConversionCase{"2.5x", 2.5f}, ConversionCase{"-0.125", -0.125f},
                                           ConversionCase{"INF", std::numeric_limits<float>::infinity()},
                                           ConversionCase{"-Infinity", -std::numeric_limits<float>::infinity()},
                                           ConversionCase{".5", 0.5f}));

TEST(Variable, StringToFloatRejects) {
    // The text NaN is a valid number; the texts refused below include a leading space, a leading
    // plus and a value too large for a float.
    EXPECT_TRUE(std::isnan(stringToFloat("NaN")));
    for (const char* text : {"", " 1", "+1", "abc", "1e999"}) {
        try {
            stringToFloat(text);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::runtime_error& caught) {
            EXPECT_EQ(std::string(caught.what()), std::string("Error during string conversion ") + text + " to float");
        }
    }
}

// A delimiter ends a piece and does not start a new one at the end of the text: "a|" is one piece,
// while "a||" is "a" and an empty piece.
TEST(TextPieces, SplitLikeDelimitedLines) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(splitPieces("", '|'), Pieces{});
    EXPECT_EQ(splitPieces("a", '|'), Pieces{"a"});
    EXPECT_EQ(splitPieces("a|", '|'), Pieces{"a"});
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    EXPECT_EQ(splitPieces("|a||b", '|'), (Pieces{"", "a", "", "b"}));
    EXPECT_EQ(splitPieces("a||", '|'), (Pieces{"a", ""}));
    EXPECT_EQ(pieceAt("low|mid|high", '|', 1), "mid");
    // An index past the last piece gives nothing, which callers can tell apart from a piece that
    // is present but empty, as in the next check.
    EXPECT_EQ(pieceAt("low|mid|high", '|', 3), std::nullopt);
    EXPECT_EQ(pieceAt("a||c", '|', 1), "");
}

TEST(VariableFloatList, SetFromTextReplacesTheList) {
    VariableFloatList list("markers");
    // The closing delimiter adds no second item, so there is no empty text to convert.
    list.setFromText("250|", '|');
    EXPECT_EQ(list.value, std::vector<float>{250});
    list.setFromText("1e3|2.5x", '|');
    EXPECT_EQ(list.value, (std::vector<float>{1000, 2.5f}));
    list.setFromText("", '|');
    EXPECT_TRUE(list.value.empty());
}

TEST(VariableFloatList, BadItemLeavesTheListUnchanged) {
    VariableFloatList list("markers");
    list.setFromText("1,2", ',');
    // The empty second piece is not a number and throws after 250 has already been read. The list
    // must still hold 1 and 2, so new items may not reach it before all of them are converted.
    EXPECT_THROW(list.setFromText("250||1000", '|'), std::runtime_error);
    EXPECT_EQ(list.value, (std::vector<float>{1, 2}));
}

TEST(VariableFloatList, RangedListClampsEachItem) {
    VariableFloatList list("volumes", 0.0f, 1.0f);
    // Item by item: -1 rises to 0, 0.5 stays, 3 falls to 1, and nan is read as a number and then
    // clamped to the minimum, 0.
    list.setFromText("-1,0.5,3,nan", ',');
    EXPECT_EQ(list.value, (std::vector<float>{0, 0.5f, 1, 0}));
}

}  // namespace variable_test
