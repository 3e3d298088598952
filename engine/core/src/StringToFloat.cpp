/*
 * Parses a float with std::from_chars, which ignores the locale and accepts no leading space or
 * plus sign, so "" and " 1" throw, as does a number outside the float range.
 */
#include "kestrane/core/StringToFloat.hpp"

#include <charconv>
#include <stdexcept>
#include <string>

namespace kestrane::core {

float stringToFloat(std::string_view text) {
    float number = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{}) {
        throw std::runtime_error("Error during string conversion " + std::string(text) + " to float");
    }
    return number;
}

}  // namespace kestrane::core
