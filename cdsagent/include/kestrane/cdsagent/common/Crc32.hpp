#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrane::cdsa::common {

// CRC-32 of IEEE 802.3: reflected polynomial 0xEDB88320, register starting at all ones, result
// inverted. The empty range gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace kestrane::cdsa::common
