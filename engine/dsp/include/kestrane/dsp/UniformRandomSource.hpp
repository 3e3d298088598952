#pragma once

#include <cmath>
#include <cstdint>
#include <random>

namespace kestrane::dsp {

// Uniform floats over [minimum, maximum] from a Mersenne twister the owner holds by value: no locks,
// no process-wide state, and a repeatable sequence once the owner reseeds it.
class UniformRandomSource {
public:
    // Seeded from the system's non-deterministic device, so every instance draws its own sequence.
    UniformRandomSource(float minimum, float maximum);

    void reseed(std::uint32_t seed) { engine_.seed(seed); }

    float operator()() {
        const float u = std::generate_canonical<float, 24>(engine_);
        return std::fma(u, maximum_ - minimum_, minimum_);
    }

private:
    float minimum_;
    float maximum_;
    std::mt19937 engine_;
};

}  // namespace kestrane::dsp
