#include "kestrane/parameters/FAudioParamIf.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <cmath>

namespace kestrane::core::parameters {

namespace {

constexpr int conditionOperandAId = 2;
constexpr int conditionOperandBId = 3;
constexpr int conditionOperatorId = 4;
constexpr int thenId = 5;
constexpr int elseId = 6;

constexpr NamedId conditionIds[] = {
    {attributes::name, baseids::name},
    {attributes::operandA, conditionOperandAId},
    {attributes::operandB, conditionOperandBId},
    {attributes::operation, conditionOperatorId},
    {attributes::thenValue, thenId},
    {attributes::elseValue, elseId},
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
    if (relation == Relation::None) {
        return false;
    }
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

FAudioParamIf::FAudioParamIf(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, true),
      operandA_(std::string(attributes::operandA), 0.0f),
      operandB_(std::string(attributes::operandB), 0.0f),
      operator_(std::string(attributes::operation), "=="),
      thenValue_(std::string(attributes::thenValue), 1.0f),
      elseValue_(std::string(attributes::elseValue), 0.0f) {
    registerVariables({&operandA_, &operandB_, &operator_, &thenValue_, &elseValue_});
}

std::string_view FAudioParamIf::getTypeName() const { return "FAudioParameterIf"; }

int FAudioParamIf::setParameter(int id, float value) {
    switch (id) {
        case conditionOperandAId: operandA_.setValueClamped(value); break;
        case conditionOperandBId: operandB_.setValueClamped(value); break;
        case thenId: thenValue_.setValueClamped(value); break;
        case elseId: elseValue_.setValueClamped(value); break;
        default: return -1;
    }
    markChanged();
    return id;
}

int FAudioParamIf::getParameterId(std::string_view name) const { return findId(conditionIds, name); }

int FAudioParamIf::setParameterEx(int id, std::string_view text, std::string_view) {
    if (id != conditionOperatorId) {
        return -1;
    }
    operator_.value.assign(text);
    markChanged();
    return id;
}

void FAudioParamIf::update() {
    output_ = comparisonHolds(operator_.value, operandA_.value, operandB_.value) ? thenValue_.value : elseValue_.value;
    propagate();
}

}  // namespace kestrane::core::parameters
