#pragma once

// The pitch a signal is heard at by the SAC pitch engine, for tests that measure what a transformation did
// to it.
#include "kestrane/signal/F0SacEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The median pitch (cents relative to 440 Hz) of the voiced 256-sample frames the SAC engine finds in
// `signal` (full scale ±1); -100000 when fewer than 20 frames are voiced.
inline double medianCents(const std::vector<float>& signal, int rate) {
    constexpr int block = 256;
    kestrane::signal::F0SacEngine engine;
    EXPECT_EQ(engine.configure(rate, block, block), 0);
    std::vector<float> voiced;
    for (std::size_t offset = 0; offset + block <= signal.size(); offset += block) {
        float cents = 0.0f;
        if (engine.compute(signal.data() + offset, cents, 1) == 1 && cents != kestrane::signal::noPitch)
            voiced.push_back(cents);
    }
    if (voiced.size() < 20)
        return -100000.0;
    std::nth_element(voiced.begin(), voiced.begin() + voiced.size() / 2, voiced.end());
    return voiced[voiced.size() / 2];
}

inline double centsOf(double hz) { return 1200.0 * std::log2(hz / 440.0); }
