#pragma once

#include "kestrane/core/TypedVariables.hpp"

#include <cstdint>
#include <random>

namespace kestrane::core::parameters {

// A Mersenne twister seeded from the system's non-deterministic source, so that unseeded parameters draw
// differently from run to run.
inline std::mt19937 freshGenerator() {
    std::random_device device;
    return std::mt19937(device());
}

// Stores a seed input (truncated, clamped to the Variable's range) and reseeds the generator with it, so
// that the same inputs given in the same order repeat the same draws.
inline void reseedFrom(VariableInteger& seed, float value, std::mt19937& generator) {
    generator.seed(static_cast<std::uint32_t>(seed.setValueClamped(value)));
}

// Uniform over [lower, upper) from one canonical draw; bounds in either order are accepted.
inline float drawBetween(std::mt19937& generator, float lower, float upper) {
    return lower + std::generate_canonical<float, 24>(generator) * (upper - lower);
}

}  // namespace kestrane::core::parameters
