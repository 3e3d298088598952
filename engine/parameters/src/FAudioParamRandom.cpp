#include "kestrane/parameters/FAudioParamRandom.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr NamedId triggeredIds[] = {
    {attributes::name, baseids::name},
    {attributes::value, baseids::value},
    {attributes::minimum, 2},
    {attributes::maximum, 3},
    {attributes::includeMax, 4},
    {attributes::integerSteps, 5},
    {attributes::noRepeat, 6},
    {attributes::bag, 7},
    {attributes::seed, 8},
};

}  // namespace

FAudioParamRandom::FAudioParamRandom(const nodes::NodeConstructorContext& context) : FAudioParam(context, BaseSettings::all) {
    registerVariables({&dealer_.lower, &dealer_.upper, &dealer_.includeMax, &dealer_.integerSteps, &dealer_.noRepeat,
                       &dealer_.bag, &dealer_.seed});
    output_ = 1.0f;
}

std::string_view FAudioParamRandom::getTypeName() const { return "FAudioParameterRandom"; }

std::string_view FAudioParamRandom::getVersion() const { return "1.0.1"; }

int FAudioParamRandom::setParameter(int id, float value) {
    if (id < 1 || id > 8) {
        return -1;
    }
    if (id == baseids::value) {
        value_.setValueClamped(value);
    } else {
        dealer_.set(randomDealerInputsInIdOrder[id - 2], value);
    }
    markChanged();
    return id;
}

int FAudioParamRandom::getParameterId(std::string_view name) const { return findId(triggeredIds, name); }

void FAudioParamRandom::update() {
    output_ = dealer_.draw();
    propagate();
}

}  // namespace kestrane::core::parameters
