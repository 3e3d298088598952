#pragma once

#include <string>

namespace kestrane::core {

// The value printed as C's "%f" does (fixed notation with six decimals), whatever the process locale.
std::string printFixedSix(double value);

}  // namespace kestrane::core
