#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrane::ai {

// A parameter's value toward zero as a 32-bit integer; values no 32-bit integer holds saturate instead of
// being undefined, NaN is 0.
inline std::int32_t truncatedParameter(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0));
}

}  // namespace kestrane::ai
