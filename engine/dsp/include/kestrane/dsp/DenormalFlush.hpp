#pragma once

#include <bit>
#include <cstdint>

namespace kestrane::dsp {

// Zero and subnormal values (all exponent bits clear) become +0; everything else, infinities and
// NaNs included, passes. Keeps decaying feedback tails from crawling through subnormal arithmetic.
inline float flushZeroExponent(float value) {
    return (std::bit_cast<std::uint32_t>(value) & 0x7F800000u) == 0 ? 0.0f : value;
}

}  // namespace kestrane::dsp
