#pragma once

#include <cstdint>
#include <functional>

namespace kestrane::audioagent {

// Steady-clock instants in nanoseconds. The session metrics read the time through such a function, so
// their tests can move time by hand.
using SteadyNow = std::function<std::int64_t()>;

std::int64_t steadyNowNs();

// Whole milliseconds from one instant to a later one, truncated toward zero.
constexpr std::int64_t elapsedMs(std::int64_t fromNs, std::int64_t toNs) { return (toNs - fromNs) / 1'000'000; }

}  // namespace kestrane::audioagent
