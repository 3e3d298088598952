#pragma once

#include "kestrane/core/TypedVariables.hpp"

#include <cstdint>

namespace kestrane::core::parameters {

// What the window and area parameters send when their point enters or leaves: the in-number, the
// out-number and the send mode (0 on leaving only, 1 on entering only, 2 both), with the inside state
// that the last update found.
struct InsideSwitch {
    enum SendMode : std::int32_t { OnLeaving = 0, OnEntering = 1, Both = 2 };

    InsideSwitch(std::string_view modeName, std::string_view alwaysName, std::string_view inName,
                 std::string_view outName);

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
    bool inside = false;
};

// Both bounds included; a NaN lies outside.
inline bool withinWindow(float value, float low, float high) { return low <= value && value <= high; }

}  // namespace kestrane::core::parameters
