#pragma once

#include "kestrane/core/Setting.hpp"
#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace kestrane::core::parameters {

// What the window and area parameters send when their point enters or leaves: the in-number, the
// out-number and the send mode (0 on leaving only, 1 on entering only, 2 both), with the inside state
// that the last update found.
struct InsideSwitch {
    enum SendMode : std::int32_t { OnLeaving = 0, OnEntering = 1, Both = 2 };

    // The settings of a type that holds one, from the id of its send mode on (see settingsFrom).
    explicit InsideSwitch(std::span<const Setting, 4> settings);

    // Send mode, send always, in-number and out-number, with consecutive ids from `firstId`. The type sets
    // them through `set`.
    static constexpr std::array<Setting, 4> settingsFrom(int firstId) {
        return {wholeNumberSetting(attributes::sendMode, firstId, OnLeaving, Both, Both).appliedByNode(),
                switchSetting(attributes::sendAlways, firstId + 1, false, SettingRule::onWhenPositive).appliedByNode(),
                freeNumberSetting(attributes::inNumber, firstId + 2, 1.0f).appliedByNode(),
                freeNumberSetting(attributes::outNumber, firstId + 3, 0.0f).appliedByNode()};
    }

    // A new in- or out-number that replaces the one the inside state currently reads as (0 or 1) moves
    // the state with it, so the next update notices the change.
    void setInNumber(float number);
    void setOutNumber(float number);
    // Sets input number `index` in the order send mode, send always, in-number, out-number (the order of
    // their ids); false for any other index.
    bool set(int index, float value);

    // Records the new state; false when nothing is to happen because the state did not change (and not
    // every update sends).
    bool enter(bool nowInside);
    // Whether a change into `nowInside` is sent in the current send mode.
    bool sends(bool nowInside) const;

    VariableInteger sendMode;
    VariableBoolean sendAlways;
    VariableFloat inNumber;
    VariableFloat outNumber;
    std::array<Variable*, 4> variables() { return {&sendMode, &sendAlways, &inNumber, &outNumber}; }
    bool inside = false;
};

// Both bounds included; a NaN lies outside.
inline bool withinWindow(float value, float low, float high) { return low <= value && value <= high; }

}  // namespace kestrane::core::parameters
