#pragma once

#include "kestrane/core/Setting.hpp"
#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <array>

namespace kestrane::core::parameters {

// The settings of the point and rectangle, ids 2 to 7 in the types that hold one.
inline constexpr std::array<Setting, 6> pointInAreaSettings = {
    freeNumberSetting(attributes::x, 2, 0.0f),    freeNumberSetting(attributes::xMin, 3, 0.0f),
    freeNumberSetting(attributes::xMax, 4, 1.0f), freeNumberSetting(attributes::y, 5, 0.0f),
    freeNumberSetting(attributes::yMin, 6, 0.0f), freeNumberSetting(attributes::yMax, 7, 1.0f),
};

// A point and a rectangle on a two-dimensional control surface, as the button and the area window take
// them: x, x minimum, x maximum, y, y minimum, y maximum (in that order of ids).
struct PointInArea {
    PointInArea();

    // Sets coordinate number `index` (0 to 5, in the order above).
    void set(int index, float value) { (*coordinates()[index]).setValueClamped(value); }
    // Both bounds included; a NaN lies outside.
    bool contains() const;
    std::array<Variable*, 6> variables() { return {&x, &xMinimum, &xMaximum, &y, &yMinimum, &yMaximum}; }
    std::array<VariableFloat*, 6> coordinates() { return {&x, &xMinimum, &xMaximum, &y, &yMinimum, &yMaximum}; }

    VariableFloat x;
    VariableFloat xMinimum;
    VariableFloat xMaximum;
    VariableFloat y;
    VariableFloat yMinimum;
    VariableFloat yMaximum;
};

}  // namespace kestrane::core::parameters
