#include "kestrane/parameters/PointInArea.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"
#include "kestrane/parameters/InsideSwitch.hpp"

namespace kestrane::core::parameters {

PointInArea::PointInArea()
    : x(std::string(attributes::x), 0.0f),
      xMinimum(std::string(attributes::xMin), 0.0f),
      xMaximum(std::string(attributes::xMax), 1.0f),
      y(std::string(attributes::y), 0.0f),
      yMinimum(std::string(attributes::yMin), 0.0f),
      yMaximum(std::string(attributes::yMax), 1.0f) {}

bool PointInArea::contains() const {
    return withinWindow(x.value, xMinimum.value, xMaximum.value) &&
           withinWindow(y.value, yMinimum.value, yMaximum.value);
}

}  // namespace kestrane::core::parameters
