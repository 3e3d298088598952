#pragma once

#include <random>
#include <vector>

// The same uniform noise in [-1, 1) on every run.
inline std::vector<float> benchmarkNoise(int length) {
    std::mt19937 generator(17);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(length);
    for (float& value : values)
        value = uniform(generator);
    return values;
}
