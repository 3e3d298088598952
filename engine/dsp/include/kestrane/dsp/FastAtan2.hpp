#pragma once

#include <cmath>
#include <numbers>

namespace kestrane::dsp {

// Two-term polynomial arctangent of y / x over the four quadrants, within about 0.005 rad of atan2; 0 for
// (0, 0), and ±pi/2 on the vertical axis (also when x is not a number).
inline float fastAtan2(float y, float x) {
    constexpr float c1 = 0.9723941f;
    constexpr float c2 = 0.19194795f;
    constexpr float pi = std::numbers::pi_v<float>;
    if (x == 0.0f || std::isnan(x)) {
        return y > 0.0f ? pi / 2 : (y < 0.0f ? -pi / 2 : 0.0f);
    }
    if (std::abs(x) >= std::abs(y)) {
        const float z = y / x;
        const float offset = std::signbit(x) ? (std::signbit(y) ? -pi : pi) : 0.0f;
        return z * (c1 - c2 * z * z) + offset;
    }
    const float z = x / y;
    return -z * (c1 - c2 * z * z) + (std::signbit(y) ? -pi / 2 : pi / 2);
}

}  // namespace kestrane::dsp
