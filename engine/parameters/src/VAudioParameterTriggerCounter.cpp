#include "kestrane/parameters/VAudioParameterTriggerCounter.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int countId = 2;
constexpr int delayResetId = 3;
constexpr NamedId counterIds[] = {
    {attributes::name, baseids::name}, {attributes::count, countId}, {attributes::reset, delayResetId}};

}  // namespace

VAudioParameterTriggerCounter::VAudioParameterTriggerCounter(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      count_(std::string(attributes::count), false),
      reset_(std::string(attributes::reset), false) {
    registerVariables({&count_, &reset_});
}

std::string_view VAudioParameterTriggerCounter::getTypeName() const { return "VAudioParameterTriggerCounter"; }

int VAudioParameterTriggerCounter::setParameter(int id, float value) {
    VariableBoolean* input = id == countId ? &count_ : id == delayResetId ? &reset_ : nullptr;
    if (input == nullptr) {
        return -1;
    }
    input->value = value != 0.0f;
    if (input->value) {
        value_.setValueClamped(id == countId ? value_.value + 1.0f : 0.0f);
        markChanged();
    }
    return id;
}

int VAudioParameterTriggerCounter::getParameterId(std::string_view name) const { return findId(counterIds, name); }

}  // namespace kestrane::core::parameters
