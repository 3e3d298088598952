// The inverse-STFT tables and the last dense layer's built-in weights.
#include "kestrane/neural/BuiltInTables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "Reference.hpp"

using namespace kestrane::ai::layers;

// Checks the basis, laid out as 18 channels of one row with 16 taps: channels 0 to 8 hold the real
// parts of bins 0 to 8, and 9 to 17 the imaginary parts. Then checks both overlap envelopes, which
// hold the sum of the squared windows at a hop of 4.
TEST(InverseStftTables, CheckValues) {
    const auto& b = istftSynthesisBasis();
    ASSERT_EQ(b.size(), 18u);
    for (const auto& channel : b) {
        ASSERT_EQ(channel.size(), 1u);
        ASSERT_EQ(channel[0].size(), 16u);
    }
    EXPECT_FLOAT_EQ(b[0][0][1], 0.000594691141f);
    EXPECT_FLOAT_EQ(b[0][0][6], 0.0133367721f);
    // The window peaks at 1 on tap 8, leaving the bare scale: 1/64 for bin 0 and, for bin 1, twice
    // that with the cosine's sign, -1/32. Both are powers of two, so they are compared exactly.
    EXPECT_EQ(b[0][0][8], 0.015625f);
    EXPECT_EQ(b[1][0][8], -0.03125f);
    EXPECT_FLOAT_EQ(b[4][0][2], -0.00457645673f);
    EXPECT_FLOAT_EQ(b[13][0][1], -0.00118938228f);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(b[17][0][n], 0.0f) << "the imaginary part of the Nyquist bin is exactly zero";
        EXPECT_EQ(b[9][0][n], 0.0f);
    }
    for (int c = 0; c < 18; ++c) {
        EXPECT_EQ(b[c][0][0], 0.0f) << "tap 0 of every channel";
        // Cosine channels mirror around tap 8 and sine channels mirror with the sign flipped. At n
        // = 8 a sine tap is compared with its own negative, so it must be 0.
        for (int n = 1; n < 16; ++n)
            EXPECT_EQ(b[c][0][n], c < 9 ? b[c][0][16 - n] : -b[c][0][16 - n]) << c << "," << n;
    }
    for (const auto* envelope : {&istftEnvelope784(), &istftEnvelope976()}) {
        const auto& e = *envelope;
        EXPECT_EQ(e[0], 0.0f);
        EXPECT_FLOAT_EQ(e[1], 0.00144858134f);
        // On sample 4 only the first frame counts: the window is 0.5 there, and its square 0.25.
        // On sample 8 the second frame adds 0.25 to the first one's peak of 1.
        EXPECT_EQ(e[4], 0.25f);
        EXPECT_FLOAT_EQ(e[5], 0.479401946f);
        EXPECT_EQ(e[8], 1.25f);
        EXPECT_FLOAT_EQ(e[11], 1.49855137f);
        const std::size_t l = e.size();
        // The plateau runs from sample 12 to sample l - 12, which is l - 23 values: 761 for 784
        // and 953 for 976.
        EXPECT_EQ(std::count(e.begin(), e.end(), 1.5f), l == 784 ? 761 : 953);
        for (std::size_t m = 1; m < l; ++m)
            EXPECT_EQ(e[l - m], e[m]) << m;
        for (std::size_t m = 1; m < 12; ++m)
            EXPECT_LT(e[m - 1], e[m]);
    }
    EXPECT_EQ(istftEnvelope784().size(), 784u);
    EXPECT_EQ(istftEnvelope976().size(), 976u);
}

// Takes a plain windowed DFT of random samples and rebuilds them from the basis and envelope,
// which shows that the two tables fit together. A length of 784 gives 193 frames and 976 gives
// 241, the last one ending exactly on the last sample.
TEST(InverseStftTables, RoundTripReproducesTheSignal) {
    for (const auto* envelope : {&istftEnvelope784(), &istftEnvelope976()}) {
        const int length = static_cast<int>(envelope->size());
        const int frames = (length - 16) / 4 + 1;
        const auto x = kestrane::ai::layers::testing::randomValues(length, 17);
        const auto& basis = istftSynthesisBasis();
        std::vector<float> out(length, 0.0f);
        for (int t = 0; t < frames; ++t) {
            for (int k = 0; k < 9; ++k) {
                std::complex<double> spectrum = 0;
                for (int n = 0; n < 16; ++n) {
                    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / 16);
                    spectrum += x[4 * t + n] * w * std::polar(1.0, -2 * std::numbers::pi * k * n / 16);
                }
                // Going through float magnitude and phase and back adds rounding, which the
                // tolerance at the end has to cover.
                const float magnitude = static_cast<float>(std::abs(spectrum));
                const float phase = static_cast<float>(std::arg(spectrum));
                const float channels[2] = {magnitude * std::cos(phase), magnitude * std::sin(phase)};
                for (int part = 0; part < 2; ++part)
                    for (int n = 0; n < 16; ++n)
                        out[4 * t + n] = std::fma(basis[part * 9 + k][0][n], channels[part], out[4 * t + n]);
            }
        }
        for (int m = 0; m < length; ++m) {
            // The envelope is 0 at sample 0, and dividing there would turn 0/0 into NaN.
            if ((*envelope)[m] != 0.0f)
                out[m] /= (*envelope)[m];
            // Undoing a 16-point DFT takes 1/16, but the basis carries 1/64, so a factor of 4 is
            // left to apply.
            out[m] *= 4.0f;
        }
        // Only tap 0 of the first frame reaches this sample, and its window is 0, so the input
        // value is lost and the comparison starts at 1.
        EXPECT_EQ(out[0], 0.0f);
        for (int m = 1; m < length; ++m)
            ASSERT_NEAR(out[m], x[m], 1e-5) << "sample " << m << " of " << length;
    }
}

// Samples the corners and extremes of the 512 by 97 kernel and the 97 biases. Equality is exact
// because stored constants are compared with no arithmetic in between.
TEST(LastLayerWeights, ShapeCheckedValuesAndBounds) {
    const auto& kernel = lastEncoderDecoderDenseWeights();
    const auto& bias = lastEncoderDecoderDenseBias();
    ASSERT_EQ(kernel.size(), 512u);
    ASSERT_EQ(bias.size(), 97u);
    for (const auto& row : kernel)
        ASSERT_EQ(row.size(), 97u);
    EXPECT_EQ(kernel[0][0], 0.022542512f);
    EXPECT_EQ(kernel[0][3], -0.08075714f);
    EXPECT_EQ(kernel[0][96], 0.02637643f);
    EXPECT_EQ(kernel[511][0], -0.004132996f);
    EXPECT_EQ(kernel[511][1], -0.01894516f);
    EXPECT_EQ(kernel[511][96], -0.0373094f);
    EXPECT_EQ(bias[0], -0.011002498f);
    EXPECT_EQ(bias[3], 0.00061655894f);
    EXPECT_EQ(bias[96], 0.016682023f);
    // Starting from 0 works because the kernel has values on both sides of it.
    float low = 0, high = 0;
    for (const auto& row : kernel) {
        for (float v : row) {
            // std::min and std::max called this way keep the old value when v is NaN, so a NaN
            // would not show in the extremes and needs its own check.
            ASSERT_TRUE(std::isfinite(v) && v != 0.0f);
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    EXPECT_EQ(low, -1.2139035f);
    EXPECT_EQ(high, 1.1690605f);
    EXPECT_EQ(kernel[27][12], low);
    EXPECT_EQ(kernel[27][14], high);
    EXPECT_EQ(*std::min_element(bias.begin(), bias.end()), bias[29]);
    EXPECT_EQ(*std::max_element(bias.begin(), bias.end()), bias[31]);
    EXPECT_EQ(bias[29], -0.053551614f);
    EXPECT_EQ(bias[31], 0.032092538f);
    for (float v : bias)
        EXPECT_TRUE(std::isfinite(v) && v != 0.0f);
}
