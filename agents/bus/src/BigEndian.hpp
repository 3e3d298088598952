/*
 * Converts unsigned integers to and from big-endian bytes whatever the machine's own byte order;
 * the caller's buffer must hold at least sizeof(Number) bytes.
 */
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace kestrane::agents::bus {

// The bus's frames carry their numbers most significant byte first.
template <std::unsigned_integral Number>
void writeBigEndian(Number value, std::uint8_t* out) {
    for (std::size_t index = 0; index < sizeof(Number); ++index)
        out[index] = static_cast<std::uint8_t>(value >> (8 * (sizeof(Number) - 1 - index)));
}

template <std::unsigned_integral Number>
Number readBigEndian(const std::uint8_t* in) {
    Number value = 0;
    // Each step moves the bytes read so far up by one: 0x01 then 0x02 gives 0x0102.
    for (std::size_t index = 0; index < sizeof(Number); ++index)
        value = static_cast<Number>(value << 8 | in[index]);
    return value;
}

}  // namespace kestrane::agents::bus
