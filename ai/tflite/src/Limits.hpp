#pragma once

#include <cstddef>

namespace kestrane::tflite {

// Bounds that keep a small hostile file from asking for unbounded memory or time.
inline constexpr std::size_t kMaxModelBytes = std::size_t{1} << 30;
inline constexpr std::size_t kMaxTensors = 100000;
inline constexpr std::size_t kMaxOperators = 100000;
inline constexpr std::size_t kMaxOperandsPerOperator = 64;
inline constexpr std::size_t kMaxRank = 6;
inline constexpr std::size_t kMaxArenaBytes = std::size_t{512} << 20;
inline constexpr std::size_t kMaxPrintedName = 64;

}  // namespace kestrane::tflite
