#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane::core::nodes::delayring {

// The longest delay of the delay and echo nodes.
inline constexpr float longestSeconds = 10.0f;
// How long the crossfading delays take to move to a new delay time, unless told otherwise.
inline constexpr float defaultCrossfadeMilliseconds = 22.0f;

// A position up to one ring length before the start, brought into the ring.
inline std::size_t wrapIntoRing(std::int64_t position, std::size_t capacity) {
    return static_cast<std::size_t>(position < 0 ? position + static_cast<std::int64_t>(capacity) : position);
}

// The ring position `delay` samples behind `write`.
inline std::size_t positionBehind(std::size_t write, std::int64_t delay, std::size_t capacity) {
    return wrapIntoRing(static_cast<std::int64_t>(write) - delay, capacity);
}

}  // namespace kestrane::core::nodes::delayring
