#pragma once

#include <array>
#include <cstdint>

namespace kestrane::ai {

// The AES-256 key and CBC IV of every encrypted voice file. They are a setting, never part of the
// program: KESTRANE_MODEL_KEY (64 hex digits) and KESTRANE_MODEL_IV (32 hex digits) in the environment,
// read once, on first use, and fixed from then on.
struct ModelKeys {
    std::array<std::uint8_t, 32> key{};
    std::array<std::uint8_t, 16> iv{};
};

// Throws std::runtime_error naming the variable when one is missing or not hex of the right length (and
// tries again at the next call).
const ModelKeys& modelKeys();

}  // namespace kestrane::ai
