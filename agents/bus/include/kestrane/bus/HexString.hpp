#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrane::agents::bus {

// Two lower-case hexadecimal digits per byte, in byte order.
std::string toHexString(const std::uint8_t* bytes, std::size_t length);

}  // namespace kestrane::agents::bus
