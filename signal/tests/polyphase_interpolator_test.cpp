/*
 * Checks reading a signal at fractional positions with a 16-tap filter whose coefficients depend
 * on the fraction. A table has to be set first, either the built-in one or one passed to
 * setTable(), which turns a prototype filter into 17 rows of taps. interpolate() then steps
 * through the signal from a start position, and interpolateFixed() must give the same values with
 * fixed-point steps.
 */
#include "kestrane/signal/PolyphaseInterpolator.hpp"

#include "RandomSignal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

using kestrane::signal::PolyphaseInterpolator;

namespace polyphase_interpolator_test {

// The built-in table reads the signal seven samples ahead of the position it is given.
constexpr double lookAhead = 7.0;

PolyphaseInterpolator builtIn() {
    PolyphaseInterpolator interpolator;
    interpolator.useBuiltInTable();
    return interpolator;
}

TEST(PolyphaseInterpolator, ThePrototypeIsASymmetricLowPassWithUnityGainPerSubPhase) {
    // The values run from h[-1] to h[255], so h[n] is at index n + 1. The symmetry is about
    // h[127], the peak, and pairs h[-1] with h[255] as well.
    const auto h = PolyphaseInterpolator::builtInPrototype();  // h[-1] at index 0
    for (int n = 0; n <= 254; ++n)
        ASSERT_DOUBLE_EQ(h[1 + n], h[1 + 254 - n]) << n;
    EXPECT_DOUBLE_EQ(h[0], h[256]);
    EXPECT_EQ(std::max_element(h.begin(), h.end()) - h.begin(), 1 + 127);
    const PolyphaseInterpolator interpolator = builtIn();
    // Sixteen phases have seventeen rows, the last being one full sample on from row 0. Each sums
    // to 1, otherwise a constant input would ripple with the fraction.
    for (int r = 0; r <= 16; ++r) {
        const auto row = interpolator.row(r);
        const float sum = std::accumulate(row.begin(), row.end(), 0.0f);
        EXPECT_NEAR(sum, 1.0f, 0.001f) << r;
    }
}

TEST(PolyphaseInterpolator, AConstantStaysConstantAndASineIsReadAtItsPosition) {
    const PolyphaseInterpolator interpolator = builtIn();
    const std::vector<float> ones(400, 1.0f);
    std::vector<float> out(300);
    interpolator.interpolate(ones.data(), 0.123, 0.7771, out.data(), 300);
    for (const float value : out)
        ASSERT_NEAR(value, 1.0f, 0.001f);

    std::vector<float> sine(400);
    for (int i = 0; i < 400; ++i)
        sine[i] = float(std::sin(2.0 * std::numbers::pi * 0.05 * i));
    interpolator.interpolate(sine.data(), 3.3, 0.37, out.data(), 300);
    for (int k = 0; k < 300; ++k) {
        // The 16 taps start at the whole part of the position. At 3.3 they cover samples 3 to 18,
        // and the value belongs to 3.3 + 7 = 10.3.
        const double position = 3.3 + 0.37 * k + lookAhead;
        ASSERT_NEAR(out[k], std::sin(2.0 * std::numbers::pi * 0.05 * position), 2e-3) << k;
    }
}

// A whole start and a step of 1 keep the fraction at zero, so row 0 alone decides the output.
TEST(PolyphaseInterpolator, WholeStepsReadRowZero) {
    const PolyphaseInterpolator interpolator = builtIn();
    const std::vector<float> input = randomValues(64, 4);
    std::vector<float> out(20);
    interpolator.interpolate(input.data(), 5.0, 1.0, out.data(), 20);
    const auto row = interpolator.row(0);
    for (int k = 0; k < 20; ++k) {
        float expected = 0.0f;
        for (int i = 0; i < 16; ++i)
            expected = std::fma(input[5 + k + i], row[i], expected);
        EXPECT_FLOAT_EQ(out[k], expected) << k;
    }
}

TEST(PolyphaseInterpolator, FixedPointStepsAgreeWithDoubleSteps) {
    const PolyphaseInterpolator interpolator = builtIn();
    const std::vector<float> input = randomValues(1200, 8);
    // These steps and the start 2.25 are exact binary fractions, such as 11/16 and 1/1024, so no
    // rounding builds up over 301 outputs. The counts lie below, at and above multiples of four.
    for (const double step : {0.6875, 1.0, 1.3203125, 0.0009765625}) {
        for (const int count : {1, 4, 7, 301}) {
            std::vector<float> viaDouble(count), viaFixed(count);
            interpolator.interpolate(input.data(), 2.25, step, viaDouble.data(), count);
            interpolator.interpolateFixed(input.data(), 2.25, step, viaFixed.data(), count);
            for (int k = 0; k < count; ++k)
                ASSERT_NEAR(viaDouble[k], viaFixed[k], 1e-6f) << step << " " << k;
        }
    }
}

TEST(PolyphaseInterpolator, AGainOfZeroMeansThePhaseCount) {
    const auto h = PolyphaseInterpolator::builtInPrototype();
    PolyphaseInterpolator zero, sixteen;
    // The pointer is to h[0], but the value before it must be readable too, because row 16 uses
    // h[-1].
    zero.setTable(h.data() + 1, 16, 16, true, 0.0);
    sixteen.setTable(h.data() + 1, 16, 16, true, 16.0);
    for (int r = 0; r <= 16; ++r) {
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(zero.row(r)[i], sixteen.row(r)[i]);
    }
    // Row 16 continues row 15 by one sub-phase: its tap i is the coefficient just before tap i's block.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(sixteen.row(16)[i], float(16.0 * h[1 + 16 * i - 1]));
}

}  // namespace polyphase_interpolator_test
