#pragma once

// Double-precision references written from the layers' formulas, and random fixtures with a fixed seed.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kestrane::ai::layers::testing {

inline std::vector<float> randomValues(std::size_t count, std::uint32_t seed, float scale = 1.0f) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-scale, scale);
    std::vector<float> values(count);
    for (auto& v : values)
        v = uniform(engine);
    return values;
}

// y[r] = Σ_c W[r·cols + c]·x[c] in double.
inline std::vector<double> referenceProduct(const std::vector<float>& w, int rows, int cols, const float* x) {
    std::vector<double> y(static_cast<std::size_t>(rows), 0.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            y[r] += static_cast<double>(w[static_cast<std::size_t>(r) * cols + c]) * x[c];
    return y;
}

// A float result agrees with its double reference when within `relative` of the larger of the value and
// the sum of the magnitudes that went into it (which bounds the rounding of any summation order).
inline double tolerance(double magnitudeSum, double relative = 1e-5) { return relative * (magnitudeSum + 1e-6); }

inline double referenceSigmoid(double v) { return v >= -40.0 ? 1.0 / (1.0 + std::exp(-v)) : 0.0; }

}  // namespace kestrane::ai::layers::testing
