/*
 * Prints a double with six decimals whatever the locale, so 1.5 gives "1.500000"; 512 characters
 * hold even the largest double.
 */
#include "kestrane/core/PrintFixed.hpp"

#include <array>
#include <charconv>

namespace kestrane::core {

std::string printFixedSix(double value) {
    std::array<char, 512> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
    if (error != std::errc{}) {
        return {};
    }
    return std::string(buffer.data(), end);
}

}  // namespace kestrane::core
