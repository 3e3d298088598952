#pragma once

#include <random>
#include <vector>

// Uniform random values in [-1, 1) from a seeded generator, so every run sees the same data.
inline std::vector<float> randomValues(int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& value : values)
        value = uniform(generator);
    return values;
}
