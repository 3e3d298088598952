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

VAudioParamSettings::VAudioParamSettings(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      blockSize_(std::string(attributes::blockSize), 256, 32, 4096),
      engine_(context.engine) {
    registerVariables({&blockSize_});
}

std::string_view VAudioParamSettings::getTypeName() const { return "VAudioParameterSettings"; }

int VAudioParamSettings::setParameter(int id, float value) {
    if (id != 2) {
        return -1;
    }
    const std::int32_t frames = blockSize_.setValueClamped(value);
    if (engine_ != nullptr && value > 0.0f && static_cast<std::size_t>(frames) < engine_->getBlockSize()) {
        engine_->requestBlockSize(static_cast<std::size_t>(frames));
    }
    return id;
}

int VAudioParamSettings::getParameterId(std::string_view name) const {
    return name == attributes::name ? baseids::name : name == attributes::blockSize ? 2 : -1;
}

VAudioParameterSetOnTrigger::VAudioParameterSetOnTrigger(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      input_(std::string(attributes::heldValue), 0.0f),
      trigger_(std::string(attributes::trigger), false) {
    registerVariables({&input_, &trigger_});
}

std::string_view VAudioParameterSetOnTrigger::getTypeName() const { return "VAudioParameterSetOnTrigger"; }

int VAudioParameterSetOnTrigger::setParameter(int id, float value) {
    if (FAudioParam::setParameter(id, value) != -1) {
        return id;
    }
    if (id == 2) {
        input_.setValueClamped(value);
        return id;
    }
    if (id != 3) {
        return -1;
    }
    trigger_.value = value != 0.0f;
    if (trigger_.value) {
        markChanged();
    }
    return id;
}

int VAudioParameterSetOnTrigger::getParameterId(std::string_view name) const {
    constexpr NamedId buttonIds[] = {
        {attributes::name, baseids::name}, {attributes::heldValue, 2}, {attributes::trigger, 3}};
    return findId(buttonIds, name);
}

void VAudioParameterSetOnTrigger::update() {
    output_ = input_.value;
    propagate();
}

}  // namespace kestrane::core::parameters
