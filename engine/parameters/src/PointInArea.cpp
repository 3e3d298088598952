/*
 * Holds a point and the limits of a rectangle, and counts the point as inside only when both
 * coordinates pass the window test against their own limits.
 */
#include "kestrane/parameters/PointInArea.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/InsideSwitch.hpp"

namespace kestrane::core::parameters {

// Relies on the order of pointInAreaSettings: position, minimum, maximum, first for x, then for y.
PointInArea::PointInArea()
    : x(pointInAreaSettings[0]),
      xMinimum(pointInAreaSettings[1]),
      xMaximum(pointInAreaSettings[2]),
      y(pointInAreaSettings[3]),
      yMinimum(pointInAreaSettings[4]),
      yMaximum(pointInAreaSettings[5]) {}

bool PointInArea::contains() const {
    return withinWindow(x.value, xMinimum.value, xMaximum.value) &&
           withinWindow(y.value, yMinimum.value, yMaximum.value);
}

}  // namespace kestrane::core::parameters
