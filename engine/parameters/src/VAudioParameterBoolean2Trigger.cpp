/*
 * Turns changes of a boolean input into triggers. The trigger base stores each setting first;
 * setParameter then compares the input with its previous state and clears fired_ when the chosen
 * edge has occurred.
 */
#include "kestrane/parameters/VAudioParameterBoolean2Trigger.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int flagId = 3;
constexpr int edgeId = 4;

enum Edge : std::int32_t { AnyChange = 0, Rising = 1, Falling = 2 };

constexpr Setting edgeSettings[] = {
    switchSetting(attributes::flag, flagId, false),
    wholeNumberSetting(attributes::edge, edgeId, AnyChange, Falling, AnyChange),
};

// Going from true to false counts for Falling and AnyChange, but not for Rising.
bool edgeQualifies(std::int32_t mode, bool previous, bool now) {
    switch (mode) {
        case Rising: return now && !previous;
        case Falling: return !now && previous;
        default: return now != previous;
    }
}

}  // namespace

VAudioParameterBoolean2Trigger::VAudioParameterBoolean2Trigger(const nodes::NodeConstructorContext& context)
    : VAudioParameterTrigger(context, AutoFireInput::byIdOnly), input_(edgeSettings[0]), edgeMode_(edgeSettings[1]) {
    // Starts as already fired, so only an edge found in setParameter clears it in this class.
    fired_ = true;
    autoFire_.value = true;
    registerSettings(edgeSettings, {&input_, &edgeMode_});
}

std::string_view VAudioParameterBoolean2Trigger::getTypeName() const { return "VAudioParameterBoolean2Trigger"; }

int VAudioParameterBoolean2Trigger::setParameter(int id, float value) {
    const int handled = VAudioParameterTrigger::setParameter(id, value);
    if (handled == flagId) {
        if (edgeQualifies(edgeMode_.value, previous_, input_.value)) {
            fired_ = false;
        }
        // Kept up to date even when the edge does not count. In Rising mode, true, false, true
        // would otherwise miss the second rise.
        previous_ = input_.value;
    }
    return handled;
}

}  // namespace kestrane::core::parameters
