#pragma once

#include <numbers>

namespace kestrane::dsp {

// One turn, in radians.
inline constexpr double twoPi = 2.0 * std::numbers::pi;

// A phase difference brought within one turn of zero by taking away an even number of half turns (the
// number of half turns in it, truncated and made even away from zero on the positive side and toward
// -infinity on the negative one, as phase vocoders have always done it).
inline double principalPhaseDeviation(double phaseDifference) {
    int halfTurns = static_cast<int>(phaseDifference * std::numbers::inv_pi);
    if (halfTurns >= 0) {
        halfTurns += halfTurns & 1;
    } else {
        halfTurns &= ~1;
    }
    return phaseDifference - halfTurns * std::numbers::pi;
}

}  // namespace kestrane::dsp
