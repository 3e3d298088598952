#include "kestrane/parameters/FAudioParamButton.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int stateId = 8;
constexpr int onId = 9;
constexpr int offId = 10;

constexpr NamedId buttonIds[] = {
    {attributes::name, baseids::name},
    {attributes::x, 2},
    {attributes::xMin, 3},
    {attributes::xMax, 4},
    {attributes::y, 5},
    {attributes::yMin, 6},
    {attributes::yMax, 7},
    {attributes::state, stateId},
    {attributes::onValue, onId},
    {attributes::offValue, offId},
    {attributes::label, 11},
    {attributes::style, 12},
};

}  // namespace

FAudioParamButton::FAudioParamButton(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      state_(std::string(attributes::state), false),
      onValue_(std::string(attributes::onValue), 1.0f),
      offValue_(std::string(attributes::offValue), 0.0f) {
    output_ = offValue_.value;
    registerVariables({&area_.x, &area_.xMinimum, &area_.xMaximum, &area_.y, &area_.yMinimum, &area_.yMaximum,
                       &onValue_, &offValue_, &state_});
}

std::string_view FAudioParamButton::getTypeName() const { return "FAudioParameterButton"; }

int FAudioParamButton::setParameter(int id, float value) {
    if (id >= 2 && id <= 7) {
        area_.set(id - 2, value);
    } else if (id == onId || id == offId) {
        (id == onId ? onValue_ : offValue_).setValueClamped(value);
    } else if (id == stateId) {
        state_.value = value > 0.5f;
        output_ = stateValue();
    } else {
        return -1;
    }
    markChanged();
    return id;
}

int FAudioParamButton::getParameterId(std::string_view name) const { return findId(buttonIds, name); }

void FAudioParamButton::update() {
    if (area_.contains()) {
        state_.value = !state_.value;
    } else if (outsideSeen_) {
        return;
    } else {
        outsideSeen_ = true;
    }
    output_ = stateValue();
    propagate();
}

}  // namespace kestrane::core::parameters
