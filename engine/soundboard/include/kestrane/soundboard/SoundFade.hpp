#pragma once

#include <cstdint>

namespace kestrane::soundboard {

// A fade-in or fade-out of a playing sound. The renderer reads the settings and keeps the last curve
// value in `value`, which the exponential curve steps from.
struct SoundFade {
    bool enabled = false;
    std::int32_t curveType = 1;  // 1..5, see kestrane::dsp::VCurveHelper
    float duration = 0.0f;       // seconds
    float value = 0.0f;
};

}  // namespace kestrane::soundboard
