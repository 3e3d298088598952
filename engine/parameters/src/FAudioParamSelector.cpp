#include "kestrane/parameters/FAudioParamSelector.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/InsideSwitch.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr NamedId selectorIds[] = {
    {attributes::name, baseids::name}, {attributes::value, baseids::value}, {attributes::low, 2}, {attributes::high, 3},
    {attributes::number, 4},
};

}  // namespace

FAudioParamSelector::FAudioParamSelector(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, true),
      low_(std::string(attributes::low), 0.0f),
      high_(std::string(attributes::high), 1.0f),
      number_(std::string(attributes::number), 1.0f) {
    registerVariables({&low_, &high_, &number_});
}

std::string_view FAudioParamSelector::getTypeName() const { return "FAudioParameterSelector"; }

int FAudioParamSelector::setParameter(int id, float value) {
    VariableFloat* const byId[] = {&value_, &low_, &high_, &number_};
    if (id < 1 || id > 4) {
        return -1;
    }
    byId[id - 1]->setValueClamped(value);
    markChanged();
    return id;
}

int FAudioParamSelector::getParameterId(std::string_view name) const { return findId(selectorIds, name); }

void FAudioParamSelector::update() {
    if (withinWindow(value_.value, low_.value, high_.value)) {
        output_ = number_.value;
        propagate();
    }
}

}  // namespace kestrane::core::parameters
