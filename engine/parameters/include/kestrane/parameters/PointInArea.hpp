#pragma once

#include "kestrane/core/TypedVariables.hpp"

#include <array>

namespace kestrane::core::parameters {

// A point and a rectangle on a two-dimensional control surface, as the button and the area window take
// them: x, x minimum, x maximum, y, y minimum, y maximum (in that order of ids).
struct PointInArea {
    PointInArea();

    // Sets coordinate number `index` (0 to 5, in the order above).
    void set(int index, float value) { (*coordinates()[index]).setValueClamped(value); }
    // Both bounds included; a NaN lies outside.
    bool contains() const;
    std::array<VariableFloat*, 6> coordinates() { return {&x, &xMinimum, &xMaximum, &y, &yMinimum, &yMaximum}; }

    VariableFloat x;
    VariableFloat xMinimum;
    VariableFloat xMaximum;
    VariableFloat y;
    VariableFloat yMinimum;
    VariableFloat yMaximum;
};

}  // namespace kestrane::core::parameters
