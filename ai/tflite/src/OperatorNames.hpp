#pragma once

#include <string_view>

namespace kestrane::tflite {

// Operator codes of the file format run from 0 to 209; 127 only marks "the code is in the 32-bit field".
inline constexpr int kOperatorCodeCount = 210;
inline constexpr int kPlaceholderForGreaterCodes = 127;

std::string_view operatorName(int code);

}  // namespace kestrane::tflite
