#pragma once

#include <random>

namespace kestrane::core::parameters {

// Redraws a truncated normal draw allows before it gives up and clamps.
inline constexpr int maxNormalRedraws = 64;

// A draw of `distribution` within [low, high], both included. A distribution that leaves nothing reachable
// there (a mean far outside the bounds) would redraw without end on the audio thread, so after
// maxNormalRedraws misses the last draw is clamped to the bounds instead.
template <class Engine>
float drawTruncatedNormal(std::normal_distribution<float>& distribution, Engine& engine, float low, float high) {
    float drawn = distribution(engine);
    for (int redraw = 1; redraw < maxNormalRedraws && !(low <= drawn && drawn <= high); ++redraw) {
        drawn = distribution(engine);
    }
    if (low <= drawn && drawn <= high) {
        return drawn;
    }
    return drawn > high ? high : low;
}

}  // namespace kestrane::core::parameters
