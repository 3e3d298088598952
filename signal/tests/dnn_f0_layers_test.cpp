// The dense layer with its input encodings, the leaky ReLU and the vector sum.
#include "kestrane/signal/DnnF0Layers.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrane::signal;

namespace dnn_f0_layers_test {

// Row-major square matrix with ones on the diagonal. Used as weights, its row i picks out encoded
// value i alone, so output i of the dense layer is that value.
std::vector<float> identity(int n) {
    std::vector<float> w(static_cast<std::size_t>(n) * n, 0.0f);
    for (int i = 0; i < n; ++i)
        w[static_cast<std::size_t>(i) * n + i] = 1.0f;
    return w;
}

// The encoded vector itself, read through an identity layer of its length.
std::vector<float> encoded(const std::vector<float>& input, int length, const DnnF0DenseOptions& options) {
    const auto w = identity(length);
    // The fill of -7 keeps an output that was never written from passing for an encoded zero.
    std::vector<float> out(length, -7.0f);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(
        dnnf0Dense(input.data(), out.data(), w.data(), nullptr, static_cast<int>(input.size()), length, options));
    return out;
}

TEST(DnnF0Layers, PlainRangedAndOffsetProducts) {
    const std::vector<float> x{1, 2, 3, 4, 5};
    // Five rows of five weights, one row per output: all ones; inputs 1 and 3; twice input 0;
    // input 4; input 0. The first two rows give 1+2+3+4+5 = 15 and 2+4 = 6. The later rows are
    // reached through the row offset.
    const std::vector<float> w{1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    const std::vector<float> bias{10, 20};
    std::vector<float> out(2, 100.0f);

    ASSERT_TRUE(dnnf0Dense(x.data(), out.data(), w.data(), nullptr, 5, 2));
    EXPECT_EQ(out, (std::vector<float>{15, 6}));
    DnnF0DenseOptions accumulate;
    // The outputs still hold 15 and 6 from the call before, and accumulating adds bias and product
    // to them: 40 and 32. The order of these calls therefore matters.
    accumulate.accumulate = true;
    ASSERT_TRUE(dnnf0Dense(x.data(), out.data(), w.data(), bias.data(), 5, 2, accumulate));
    EXPECT_EQ(out, (std::vector<float>{15 + 10 + 15, 6 + 20 + 6}));

    DnnF0DenseOptions ranged;
    // The sums start at input 2, so row 1 keeps just its weight on input 3, which is 4.
    // Accumulation is off again, so the old 40 and 32 are overwritten.
    ranged.rangeStart = 2;
    ASSERT_TRUE(dnnf0Dense(x.data(), out.data(), w.data(), nullptr, 5, 2, ranged));
    EXPECT_EQ(out, (std::vector<float>{3 + 4 + 5, 4}));

    DnnF0DenseOptions offset;
    // Outputs 0 and 1 now read rows 3 and 4, which pick x[4] = 5 and x[0] = 1.
    offset.rowOffset = 3;
    ASSERT_TRUE(dnnf0Dense(x.data(), out.data(), w.data(), nullptr, 5, 2, offset));
    EXPECT_EQ(out, (std::vector<float>{5, 1}));
}

TEST(DnnF0Layers, EncodingsPlaceTheirValues) {
    struct Case {
        const char* name;
        std::vector<float> input;
        DnnF0DenseOptions options;
        int length;
        std::vector<std::pair<int, float>> nonzero;  // every other encoded value is 0
    };
    DnnF0DenseOptions dual1, dual2, coarse, hard;
    // Both modes turn -1..1 into a 16-bit code, and 0 becomes 32768 = 128·256 + 0. Mode 1 marks
    // the high byte in slots 0-255 and the low byte in slots 256-511. Mode 2 marks the high byte
    // the same way but stores the low byte as one value in slot 256, running from -1 for 0 to 1
    // for 255.
    dual1.dual8bitMode = 1;
    dual2.dual8bitMode = 2;
    coarse.coarseBins = 3;
    // A negative size selects the hard form: one slot is set and the remainder follows it. For 0.3
    // the position is (0.3+1)/2·4 = 2.6, so slot 3 is set; that slot stands for 0.5, which leaves
    // -0.2. For 7 the slot is held at 4, which stands for 1, but the remainder is still 7-1 = 6.
    hard.oneHotSize = -5;
    const std::vector<Case> cases = {
        {"dual 8-bit of -1", {-1.0f}, dual1, 512, {{0, 1.0f}, {256, 1.0f}}},
        {"dual 8-bit of 1", {1.0f}, dual1, 512, {{255, 1.0f}, {511, 1.0f}}},
        {"dual 8-bit of 0 (32768)", {0.0f}, dual1, 512, {{128, 1.0f}, {256, 1.0f}}},
        {"dual 8-bit of 3 clamps", {3.0f}, dual1, 512, {{255, 1.0f}, {511, 1.0f}}},
        {"dual 8-bit mode 2 of 1", {1.0f}, dual2, 257, {{255, 1.0f}, {256, 1.0f}}},
        {"dual 8-bit mode 2 of 0", {0.0f}, dual2, 257, {{128, 1.0f}, {256, -1.0f}}},
        {"coarse 3 bins of 0.5", {0.5f}, coarse, 3, {{1, 0.5f}, {2, 0.5f}}},
        {"coarse 3 bins of -1", {-1.0f}, coarse, 3, {{0, 1.0f}}},
        {"hard one-hot 5 of 0.3", {0.3f}, hard, 6, {{3, 1.0f}, {5, -0.2f}}},
        {"hard one-hot 5 of 7 clamps", {7.0f}, hard, 6, {{4, 1.0f}, {5, 6.0f}}},
    };
    for (const Case& c : cases) {
        const auto out = encoded(c.input, c.length, c.options);
        std::vector<float> expected(c.length, 0.0f);
        for (const auto& [index, value] : c.nonzero)
            expected[index] = value;
        for (int i = 0; i < c.length; ++i)
            EXPECT_NEAR(out[i], expected[i], 1e-6f) << c.name << " value " << i;
    }
}

TEST(DnnF0Layers, SoftOneHotMixesTheTwoNearestSlots) {
    const std::vector<float> row{10, 20, 30, 40, 50};
    DnnF0DenseOptions soft;
    soft.oneHotSize = 5;
    // An input of 0.3 lies at position 2.6 of 0..4, so slots 2 and 3 get 0.4 and 0.6 and the
    // result is 36. Inputs outside -1..1 read the end slots.
    const std::pair<float, float> cases[] = {
        {1.0f, 50.0f}, {0.3f, 0.4f * 30 + 0.6f * 40}, {-1.0f, 10.0f}, {-3.0f, 10.0f}, {9.0f, 50.0f}};
    for (const auto& [x, expected] : cases) {
        float out = 0.0f;
        ASSERT_TRUE(dnnf0Dense(&x, &out, row.data(), nullptr, 1, 1, soft));
        EXPECT_NEAR(out, expected, 1e-4f) << x;
    }
}

TEST(DnnF0Layers, WhatTheLayerDoesNotComputeLeavesTheOutputAlone) {
    // 512 weights for each of the 31 inputs are as many as the widest encoding would read for one
    // output.
    const std::vector<float> x(31, 0.0f), w(512 * 31, 1.0f);
    float out = 42.0f;
    DnnF0DenseOptions notImplemented, unknownMode, tooManyInputs, oneBin;
    notImplemented.oneHotNotImplemented = true;
    unknownMode.dual8bitMode = 3;
    tooManyInputs.dual8bitMode = 1;
    oneBin.coarseBins = 1;
    for (const auto& options : {notImplemented, unknownMode, tooManyInputs, oneBin}) {
        EXPECT_FALSE(dnnf0Dense(x.data(), &out, w.data(), nullptr, 31, 1, options));
        EXPECT_EQ(out, 42.0f);
    }
}

TEST(DnnF0Layers, LeakyRelu) {
    // Negative values are scaled by 0.2 in place; zero and positive values pass unchanged.
    std::vector<float> values{-1.0f, 0.0f, 2.0f};
    dnnf0LeakyRelu(values.data(), 3);
    EXPECT_EQ(values, (std::vector<float>{-0.2f, 0.0f, 2.0f}));
}

}  // namespace dnn_f0_layers_test
