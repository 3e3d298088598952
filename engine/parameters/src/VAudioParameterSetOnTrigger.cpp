/*
 * Holds a number and sends it only when asked. Setting the input stores the number without marking
 * a change; a trigger switched on, or any base setting, marks one, and update() then copies the
 * input to the output and passes it on.
 */
#include "kestrane/parameters/VAudioParameterSetOnTrigger.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int heldValueId = 2;
constexpr int sendTriggerId = 3;
constexpr Setting setOnTriggerSettings[] = {
    freeNumberSetting(attributes::heldValue, heldValueId, 0.0f),
    switchSetting(attributes::trigger, sendTriggerId, false),
};

}  // namespace

VAudioParameterSetOnTrigger::VAudioParameterSetOnTrigger(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::allByIdBeyondName),
      input_(setOnTriggerSettings[0]),
      trigger_(setOnTriggerSettings[1]) {
    registerSettings(setOnTriggerSettings, {&input_, &trigger_});
}

std::string_view VAudioParameterSetOnTrigger::getTypeName() const { return "VAudioParameterSetOnTrigger"; }

int VAudioParameterSetOnTrigger::setParameter(int id, float value) {
    // Every base setting sends the held value; of its own inputs only the trigger switched on does.
    if (isBaseSettingId(id)) {
        return FAudioParam::setParameter(id, value);
    }
    const int handled = FAudioNode::setParameter(id, value);
    // An unknown id gives -1 and ends here without effect. A repeated 1 sends again, with no 0
    // needed in between.
    if (handled == sendTriggerId && trigger_.value) {
        markChanged();
    }
    return handled;
}

void VAudioParameterSetOnTrigger::update() {
    // The input is read here and not at the trigger, so a number set between the trigger and this
    // update is the one sent.
    output_ = input_.value;
    propagate();
}

}  // namespace kestrane::core::parameters
