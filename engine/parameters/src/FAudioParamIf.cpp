/*
 * Compares two operands and pushes one of two numbers depending on the result. setParameterEx()
 * stores the operator as text, and update() has comparisonHolds() interpret it afresh each time
 * through relationOf(). An operator that is not recognised counts as a comparison that fails, so
 * the else number goes out.
 */
#include "kestrane/parameters/FAudioParamIf.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cmath>

namespace kestrane::core::parameters {

namespace {

constexpr int conditionOperandAId = 2;
constexpr int conditionOperandBId = 3;
constexpr int conditionOperatorId = 4;
constexpr int thenId = 5;
constexpr int elseId = 6;

constexpr Setting conditionSettings[] = {
    freeNumberSetting(attributes::operandA, conditionOperandAId, 0.0f),
    freeNumberSetting(attributes::operandB, conditionOperandBId, 0.0f),
    textSetting(attributes::operation, conditionOperatorId),
    freeNumberSetting(attributes::thenValue, thenId, 1.0f),
    freeNumberSetting(attributes::elseValue, elseId, 0.0f),
};

enum class Relation { None, Less, LessOrEqual, Equal, NotEqual, GreaterOrEqual, Greater };

constexpr std::pair<std::string_view, Relation> relationsByWord[] = {
    {comparisonwords::equal, Relation::Equal},
    {comparisonwords::less, Relation::Less},
    {comparisonwords::lessOrEqual, Relation::LessOrEqual},
    {comparisonwords::greater, Relation::Greater},
    {comparisonwords::greaterOrEqual, Relation::GreaterOrEqual},
    {comparisonwords::notEqual, Relation::NotEqual},
};

// The length decides how the text is read: one character must be < or >, two are judged by the
// first, and other lengths are looked up as whole words. A single = is therefore not recognised,
// while == is.
Relation relationOf(std::string_view text) {
    if (text.size() == 1) {
        return text[0] == '<' ? Relation::Less : text[0] == '>' ? Relation::Greater : Relation::None;
    }
    if (text.size() == 2) {
        // The second character is never examined: "=<" compares for equality.
        switch (text[0]) {
            case '!': return Relation::NotEqual;
            case '<': return Relation::LessOrEqual;
            case '=': return Relation::Equal;
            case '>': return Relation::GreaterOrEqual;
            default: return Relation::None;
        }
    }
    for (const auto& [word, relation] : relationsByWord) {
        if (word == text) {
            return relation;
        }
    }
    return Relation::None;
}

}  // namespace

bool comparisonHolds(std::string_view operatorText, float a, float b) {
    const Relation relation = relationOf(operatorText);
    // This has to come before the NaN test, which would otherwise report an unknown operator as
    // holding.
    if (relation == Relation::None) {
        return false;
    }
    // With a NaN operand each known relation except not-equal holds, the reverse of what the
    // built-in operators in the switch would give: 1 < NaN is true here.
    if (std::isnan(a) || std::isnan(b)) {
        return relation != Relation::NotEqual;
    }
    switch (relation) {
        case Relation::Less: return a < b;
        case Relation::LessOrEqual: return a <= b;
        case Relation::Equal: return a == b;
        case Relation::NotEqual: return a != b;
        case Relation::GreaterOrEqual: return a >= b;
        case Relation::Greater: return a > b;
        case Relation::None: break;
    }
    return false;
}

// Before anything is set both operands are 0 and the operator is ==, so an update gives the then
// number, 1.
FAudioParamIf::FAudioParamIf(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      operandA_(conditionSettings[0]),
      operandB_(conditionSettings[1]),
      operator_(std::string(attributes::operation), "=="),
      thenValue_(conditionSettings[3]),
      elseValue_(conditionSettings[4]) {
    registerSettings(conditionSettings, {&operandA_, &operandB_, &operator_, &thenValue_, &elseValue_});
}

std::string_view FAudioParamIf::getTypeName() const { return "FAudioParameterIf"; }

int FAudioParamIf::setParameterEx(int id, std::string_view text, std::string_view) {
    if (id != conditionOperatorId) {
        return -1;
    }
    // The text is kept unchecked; an unknown operator shows up as the else number at the next
    // update.
    operator_.value.assign(text);
    markChanged();
    return id;
}

void FAudioParamIf::update() {
    output_ = comparisonHolds(operator_.value, operandA_.value, operandB_.value) ? thenValue_.value : elseValue_.value;
    propagate();
}

}  // namespace kestrane::core::parameters
