// The dense frame products: plain, windowed, row-offset, sparse and over one-hot encodings of the input.
#include "kestrane/neural/DenseLayers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Reference.hpp"

using namespace kestrane::ai::layers;
using namespace kestrane::ai::layers::testing;

namespace dense_layers_test {

// The one-hot encodings written out in full, from their definitions.
std::vector<double> interpolatedEncoding(const std::vector<float>& x, int levels) {
    std::vector<double> e(x.size() * levels, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Maps -1..1 onto 0..levels - 1. With 256 levels, x = 0 lands on 127.5 and is shared
        // equally by levels 127 and 128.
        double p = (0.5 * x[i] + 0.5) * (levels - 1);
        // NaN is sent to the top level before the clamp, since std::min and std::max in this order
        // would let it through to the integer cast, where its result is undefined.
        p = std::isnan(p) ? levels - 1 : std::min(std::max(p, 0.0), static_cast<double>(levels - 1));
        const int level = static_cast<int>(std::floor(p));
        const double fraction = level == levels - 1 ? 0.0 : p - level;
        e[i * levels + level] += 1.0 - fraction;
        // The top level has no upper neighbour: the next slot belongs to the following input, or
        // lies past the end for the last one.
        if (level < levels - 1)
            e[i * levels + level + 1] += fraction;
    }
    return e;
}

// Sets a single 1 per input at the nearest level, halves rounding away from zero: x = 0 with 16
// levels gives 7.5 and so level 8. Nothing is clamped here, so x must lie in -1..1, or the index
// could fall in another input's slots or outside the vector.
std::vector<double> hardEncoding(const std::vector<float>& x, int levels) {
    std::vector<double> e(x.size() * levels, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        e[i * levels + static_cast<int>(std::round((0.5 * x[i] + 0.5) * (levels - 1)))] = 1.0;
    return e;
}

// The offset is where an output's row starts in w, and w must hold x.size() values from there on.
double dot(const std::vector<float>& w, std::size_t offset, const std::vector<double>& x) {
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += w[offset + i] * x[i];
    return sum;
}

TEST(DenseOneHot, PlainProductMatchesTheReference) {
    for (int in : {0, 1, 15, 16, 17, 129}) {
        for (int out : {1, 16, 17}) {
            const auto w = randomValues(static_cast<std::size_t>(in) * out, in + out);
            const auto x = randomValues(in, in * 3 + 1);
            const auto bias = randomValues(out, 99);
            const auto expected = referenceProduct(w, out, in, x.data());
            // The outputs start at 0.25 and the call accumulates, so that start must survive
            // beside the product and the bias.
            std::vector<float> y(out, 0.25f);
            // The final 0 is the level count, which selects the plain product over the raw inputs
            // instead of an encoding.
            nnDenseOneHot(x.data(), y.data(), w.data(), bias.data(), in, out, true, 0);
            for (int o = 0; o < out; ++o)
                ASSERT_NEAR(y[o], expected[o] + 0.25 + bias[o], tolerance(in + 2.0)) << in << "x" << out;
        }
    }
}

TEST(DenseOneHot, InterpolatedEncodingMatchesTheExpandedLayer) {
    const int levels = 256, in = 129, out = 3;
    auto x = randomValues(in, 5, 1.2f);
    // The first five inputs are fixed to reach the special cases: the bottom level, the top level,
    // the midpoint between two levels, NaN, and a value beyond the range that is clamped to the
    // top.
    x[0] = -1.0f;
    x[1] = 1.0f;
    x[2] = 0.0f;
    x[3] = std::numeric_limits<float>::quiet_NaN();
    x[4] = 3.0f;
    const auto w = randomValues(static_cast<std::size_t>(out) * in * levels, 6);
    const auto bias = randomValues(out, 7);
    std::vector<float> y(out, 2.0f);
    nnDenseOneHot(x.data(), y.data(), w.data(), bias.data(), in, out, true, levels);
    const auto encoded = interpolatedEncoding(x, levels);
    // An output's row covers every level of every input, so with 129 inputs and 256 levels the
    // rows start 33024 weights apart.
    for (int o = 0; o < out; ++o)
        EXPECT_NEAR(y[o], dot(w, static_cast<std::size_t>(o) * in * levels, encoded) + bias[o] + 2.0,
                    tolerance(2.0 * in + 3));
}

TEST(DenseOneHot, EncodingEdges) {
    struct Case {
        float x;
        int levels;
        int level;
        float fraction;
    };
    // Out-of-range values clamp to the end levels and NaN goes to the top. With a single level the
    // scale is levels - 1 = 0, so any finite input ends at level 0.
    const Case cases[] = {{-1.0f, 256, 0, 0.0f},  {1.0f, 256, 255, 0.0f}, {0.0f, 256, 127, 0.5f},
                          {3.0f, 256, 255, 0.0f}, {-3.0f, 256, 0, 0.0f},  {std::nanf(""), 256, 255, 0.0f},
                          {0.3f, 1, 0, 0.0f}};
    for (const auto& c : cases) {
        // The pair holds the lower of the two levels and the share that goes to the level above
        // it.
        const auto [level, fraction] = interpolatedLevel(c.x, c.levels);
        EXPECT_EQ(level, c.level) << c.x;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.x;
    }
    // Zero falls on 127.5 again: the hard form rounds it up to 128, where the interpolated form
    // keeps 127 with a fraction of 0.5.
    EXPECT_EQ(hardLevel(0.0f, 256), 128);
    EXPECT_EQ(hardLevel(1.0f, 256), 255);
    EXPECT_EQ(hardLevel(-1.0f, 256), 0);
}

TEST(DenseOneHot, TheTopLevelReadsNoWeightBeyondIt) {
    // One input at the top level of 4: only weight 3 is read; a poisoned value after it must not count.
    const std::vector<float> w{1, 2, 3, 4, std::numeric_limits<float>::quiet_NaN()};
    const float x = 1.0f;
    float y = 0;
    nnDenseOneHot(&x, &y, w.data(), nullptr, 1, 1, false, 4);
    // NaN times a zero fraction is still NaN, so an exact 4 proves that the slot after the top
    // weight was not even read with no share.
    EXPECT_EQ(y, 4.0f);
}

// The level-major layout must give the output-major sums bit for bit (the sampling trees rest on it), at
// both ends of the levels, between them and for NaN, and read nothing past the top level's run.
TEST(DenseOneHot, TheLevelMajorLayoutGivesTheSameSumsBitForBit) {
    const int levels = 16, out = 5;
    const auto w = randomValues(static_cast<std::size_t>(levels) * out, 21, 2.0f);
    const std::vector<float> bias{0.5f, -1.0f, 0.25f, 2.0f, -0.125f};
    // The copy has room for one more level of five outputs, left as NaN after the rearranging, so
    // a read beyond level 15 would spoil the sums.
    std::vector<float> byLevel(w.size() + out, std::numeric_limits<float>::quiet_NaN());
    levelMajorOneHot(w.data(), out, levels, byLevel.data());
    // The inputs just inside each end give small and large fractions; 0.5 gives 0.75 * 15 = 11.25,
    // so level 11 with a quarter going to level 12.
    for (const float x : {-1.0f, -0.999f, -0.37f, 0.0f, 0.5f, 0.999f, 1.0f, 3.0f, std::nanf("")}) {
        for (const bool accumulate : {false, true}) {
            // Both vectors start from the same 0.75, which must be kept when accumulating and
            // replaced when not.
            std::vector<float> expected(out, 0.75f), y = expected;
            nnDenseOneHot(&x, expected.data(), w.data(), bias.data(), 1, out, accumulate, levels);
            nnInterpolatedOneHotByLevel(x, y.data(), byLevel.data(), bias.data(), out, accumulate, levels);
            // Comparing the bytes is stricter than comparing floats, as it also tells -0 from +0.
            ASSERT_EQ(0, std::memcmp(y.data(), expected.data(), sizeof(float) * out)) << x << " " << accumulate;
        }
    }
}

TEST(DenseOneHot, NoInputsGiveTheBias) {
    const std::vector<float> bias{1.5f, -2.0f};
    std::vector<float> y{10.0f, 10.0f};
    // With no inputs, the input and weight pointers may be null because there is nothing to read
    // through them.
    nnDenseOneHot(nullptr, y.data(), nullptr, bias.data(), 0, 2, false, 0);
    EXPECT_EQ(y, bias);
    // y still holds the bias from the first call, so accumulating doubles it. The 8 levels take
    // the encoded form through the same empty case.
    nnDenseOneHot(nullptr, y.data(), nullptr, bias.data(), 0, 2, true, 8);
    EXPECT_EQ(y, (std::vector<float>{3.0f, -4.0f}));
}

TEST(Conv1dOneHot, RowStartUsesLaterRowsButTheFirstBiasesAndOutputs) {
    const int in = 4;
    const auto w = randomValues(8 * in, 11);
    const auto x = randomValues(in, 12);
    const std::vector<float> bias{1, 2, 3};
    std::vector<float> y(4, -9.0f);
    Conv1dOneHotOptions options;
    // Row 5 starts at weight 5 * 4 = 20. Rows 5 to 7 go to outputs 0 to 2 with biases 0 to 2, and
    // the fourth output must keep its -9.
    options.rowStart = 5;
    nnConv1dOneHot(x.data(), y.data(), w.data(), bias.data(), in, 3, options);
    const auto all = referenceProduct(w, 8, in, x.data());
    for (int o = 0; o < 3; ++o)
        EXPECT_NEAR(y[o], all[5 + o] + bias[o], tolerance(in + 3.0));
    EXPECT_EQ(y[3], -9.0f);
}

TEST(Conv1dOneHot, ColumnWindowReadsTheInputByAbsoluteColumn) {
    const int in = 10, out = 2;
    const auto w = randomValues(out * in, 13);
    const auto x = randomValues(in, 14);
    std::vector<float> y(out);
    Conv1dOneHotOptions options;
    // The window drops the first four columns but leaves the row width at 10, so output 1 starts
    // with weight 14 times x[4], not x[0].
    options.colStart = 4;
    nnConv1dOneHot(x.data(), y.data(), w.data(), nullptr, in, out, options);
    for (int o = 0; o < out; ++o) {
        double expected = 0;
        for (int c = 4; c < in; ++c)
            expected += static_cast<double>(w[o * in + c]) * x[c];
        EXPECT_NEAR(y[o], expected, tolerance(in));
    }
}

TEST(Conv1dOneHot, SparseRowsFollowTheirGaps) {
    // Gaps 0,0,0 read inputs 0,1,2; gaps 2,0,5 read inputs 2,3,9.
    std::vector<float> x(10);
    // Powers of two give every set of inputs its own sum, so the totals below identify the columns
    // read.
    for (int i = 0; i < 10; ++i)
        x[i] = static_cast<float>(1 << i);
    const std::vector<float> w{1, 1, 1, 1, 1, 1};
    const std::vector<std::int32_t> gaps{0, 0, 0, 2, 0, 5};
    std::vector<float> y(2, 100.0f);
    Conv1dOneHotOptions options;
    options.gapTable = gaps.data();
    // Three weights are kept per row, so the second row's gaps start at entry 3. Its reads go 2,
    // then 3, then 4 + 5 = 9, since the cursor moves one past each column it reads.
    options.nnz = 3;
    // The sum is added to the 100 already in y, together with the bias.
    options.accumulate = true;
    const std::vector<float> bias{0.5f, 0.25f};
    nnConv1dOneHot(x.data(), y.data(), w.data(), bias.data(), 10, 2, options);
    EXPECT_EQ(y[0], 100.0f + 0.5f + 1 + 2 + 4);
    EXPECT_EQ(y[1], 100.0f + 0.25f + 4 + 8 + 512);
}

TEST(Conv1dOneHot, HardEncodingDenseAndSparseMatchTheExpandedLayer) {
    const int levels = 16, in = 5, out = 3;
    const auto x = randomValues(in, 21);
    const auto w = randomValues(static_cast<std::size_t>(out) * in * levels, 22);
    const auto encoded = hardEncoding(x, levels);
    // A dense layer over the hard encoding needs a gap table to select it; nnz 0 keeps the product dense.
    const std::vector<std::int32_t> noGaps{0};
    Conv1dOneHotOptions dense;
    dense.levels = levels;
    dense.gapTable = noGaps.data();
    std::vector<float> y(out);
    nnConv1dOneHot(x.data(), y.data(), w.data(), nullptr, in, out, dense);
    for (int o = 0; o < out; ++o)
        EXPECT_NEAR(y[o], dot(w, static_cast<std::size_t>(o) * in * levels, encoded), 1e-5);

    // Sparse: every row keeps all in·levels weights with zero gaps, which must equal the dense result.
    const std::vector<std::int32_t> gaps(static_cast<std::size_t>(out) * in * levels + 1, 0);
    Conv1dOneHotOptions sparse = dense;
    sparse.gapTable = gaps.data();
    // A row keeps 5 * 16 = 80 weights, and zero gaps make it walk columns 0 to 79, the whole
    // encoding.
    sparse.nnz = in * levels;
    std::vector<float> z(out);
    nnConv1dOneHot(x.data(), z.data(), w.data(), nullptr, in, out, sparse);
    for (int o = 0; o < out; ++o)
        EXPECT_NEAR(z[o], y[o], 1e-5);
}

TEST(Conv1dOneHot, HardEncodingBeyondAnyScratchStillComputes) {
    // 4097 encoded values: more than the fixed scratch such layers had; the encoding is read in place.
    const int levels = 4097, in = 1, out = 1;
    std::vector<float> w(levels, 0.0f);
    // x = 1 selects level 4096, the last one. The other weights are zero, so any other choice
    // would give 0 instead of 3.
    w[levels - 1] = 3.0f;
    const float x = 1.0f;
    const std::vector<std::int32_t> noGaps{0};
    Conv1dOneHotOptions options;
    options.levels = levels;
    options.gapTable = noGaps.data();
    float y = 0;
    nnConv1dOneHot(&x, &y, w.data(), nullptr, in, out, options);
    EXPECT_EQ(y, 3.0f);
}

TEST(Conv1dOneHot, ASparseLayoutWithAWindowButNoRowStartIsRefusedAtBuild) {
    const std::vector<std::int32_t> gaps{0, 0};
    Conv1dOneHotOptions options;
    options.gapTable = gaps.data();
    options.nnz = 1;
    options.colStart = 2;
    EXPECT_TRUE(conv1dOneHotLayoutError(options).has_value());
    // An explicit row start of 0 makes the same layout acceptable, so a row start left unset is
    // not the same as zero.
    options.rowStart = 0;
    EXPECT_FALSE(conv1dOneHotLayoutError(options).has_value());
}

}  // namespace dense_layers_test
