#pragma once

#include <string_view>

namespace kestrane::core {

// The longest leading decimal number of `text` (fixed or scientific, optional leading "-", "inf",
// "infinity" and "nan" in any case); the rest is ignored. Independent of the locale. Leading blanks, a
// leading "+", an empty text and out-of-range numbers throw std::runtime_error
// "Error during string conversion <text> to float".
float stringToFloat(std::string_view text);

}  // namespace kestrane::core
