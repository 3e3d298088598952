// The matrix-vector kernel, dot product and tangent in both builds, and the sparse row products, against
// double-precision references.
#include "kestrane/neural/Kernels.hpp"
#include "kestrane/neural/Activations.hpp"
#include "kestrane/neural/DenseLayers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Reference.hpp"

using namespace kestrane::ai::layers;
using namespace kestrane::ai::layers::testing;

namespace kernels_test {

// Lists the portable set and, where the processor supports it, the vector set, so that the tests
// looping over it cover both builds. A null vectorKernels() means that the second is unavailable.
std::vector<const KernelSet*> kernelSets() {
    std::vector<const KernelSet*> sets{&portableKernels()};
    if (vectorKernels() != nullptr)
        sets.push_back(vectorKernels());
    return sets;
}

// Includes the empty case and sizes on both sides of 4, 8, 16 and 32, so that full vector blocks,
// leftovers and their combinations are all met.
const int sizes[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 33, 129};

TEST(Kernels, MatrixVectorMatchesTheReferenceAtEveryShape) {
    for (const KernelSet* kernels : kernelSets()) {
        for (int rows : sizes) {
            for (int cols : sizes) {
                const auto w = randomValues(static_cast<std::size_t>(rows) * cols, rows * 131 + cols);
                const auto x = randomValues(static_cast<std::size_t>(cols), cols + 7);
                const auto expected = referenceProduct(w, rows, cols, x.data());
                // The extra last slot catches writes past the rows. The starting 5 must also
                // vanish from the others, so with no columns the kernel still has to write zeros.
                std::vector<float> y(static_cast<std::size_t>(rows) + 1, 5.0f);
                kernels->matrixVector(w.data(), cols, rows, cols, x.data(), y.data(), false);
                for (int r = 0; r < rows; ++r)
                    ASSERT_NEAR(y[r], expected[r], tolerance(cols)) << kernels->name << " " << rows << "x" << cols;
                EXPECT_EQ(y[rows], 5.0f) << "written past the output";
                // The second call adds to the first result, hence twice the product, with a bound
                // for twice as many terms.
                kernels->matrixVector(w.data(), cols, rows, cols, x.data(), y.data(), true);
                for (int r = 0; r < rows; ++r)
                    ASSERT_NEAR(y[r], 2 * expected[r], tolerance(2 * cols)) << kernels->name << " accumulating";
            }
        }
    }
}

// A network's streamed matrices are interleaved, and its output must not change for it: the interleaved
// product is the row-major one bit for bit, overwriting and accumulating, and writes nothing past its rows.
TEST(Kernels, InterleavedWeightsGiveTheRowProductsBitForBit) {
    for (const KernelSet* kernels : kernelSets()) {
        for (int rows : sizes) {
            for (int cols : sizes) {
                const std::size_t count = static_cast<std::size_t>(rows) * cols;
                const auto w = randomValues(count, rows * 37 + cols, 2.0f);
                const auto x = randomValues(static_cast<std::size_t>(cols), cols + 11, 2.0f);
                std::vector<float> interleaved(count + 1, 9.0f);
                // The weights are arranged by the same set that multiplies them below. The
                // portable and vector sets may use different layouts, so one set's arrangement
                // must not be passed to the other.
                kernels->interleave(w.data(), rows, cols, interleaved.data());
                EXPECT_EQ(interleaved[count], 9.0f) << "interleaved past the matrix";
                for (const bool accumulate : {false, true}) {
                    std::vector<float> expected(static_cast<std::size_t>(rows) + 1, 0.5f), y = expected;
                    kernels->matrixVector(w.data(), cols, rows, cols, x.data(), expected.data(), accumulate);
                    kernels->interleavedMatrixVector(interleaved.data(), rows, cols, x.data(), y.data(), accumulate);
                    // The comparison includes the guard slot after the last row, which starts at
                    // 0.5 in both vectors, so a stray write by the interleaved product fails here
                    // as well.
                    ASSERT_EQ(0, std::memcmp(y.data(), expected.data(), sizeof(float) * y.size()))
                        << kernels->name << " " << rows << "x" << cols << (accumulate ? " accumulating" : "");
                }
            }
        }
    }
}

// Rows of nnz kept weights with random gaps of 0 to 3, and the double-precision sums they stand for.
struct SparseRows {
    int rows, nnz;
    std::vector<float> weights, input;
    // One entry per kept weight, row after row: the number of columns skipped since the previous
    // read.
    std::vector<std::int32_t> gaps;
    std::vector<double> expected;
};

SparseRows sparseRows(int rows, int nnz, std::uint32_t seed) {
    SparseRows s{rows, nnz, randomValues(static_cast<std::size_t>(rows) * nnz, seed), {}, {}, {}};
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> gap(0, 3);
    s.gaps.resize(static_cast<std::size_t>(rows) * nnz);
    for (auto& g : s.gaps)
        g = gap(engine);
    // A weight uses up at most four columns, three skipped and one read, so nnz * 4 inputs are
    // enough for any row.
    s.input = randomValues(static_cast<std::size_t>(nnz) * 4, seed + 1);
    for (int r = 0; r < rows; ++r) {
        double sum = 0;
        // The cursor goes back to column 0 for every row, so a row can be read without knowing the
        // ones before it.
        int cursor = 0;
        for (int j = 0; j < nnz; ++j) {
            cursor += s.gaps[static_cast<std::size_t>(r) * nnz + j];
            // The cursor steps past the column it has read, so a gap of 0 means the next column:
            // gaps 2, 0, 3 read columns 2, 3 and 7.
            sum += static_cast<double>(s.weights[static_cast<std::size_t>(r) * nnz + j]) * s.input[cursor++];
        }
        s.expected.push_back(sum);
    }
    return s;
}

TEST(Kernels, SparseRowsFollowTheirGapsAtEveryShape) {
    for (int rows : {0, 1, 5, 17}) {
        for (int nnz : sizes) {
            const SparseRows s = sparseRows(rows, nnz, rows * 7 + nnz);
            // The products are added to the starting 2, so a row with nnz 0 must leave it as it
            // was.
            std::vector<float> y(static_cast<std::size_t>(rows) + 1, 2.0f);
            sparseRowProducts(s.weights.data(), s.gaps.data(), nnz, rows, s.input.data(), y.data(), true);
            for (int r = 0; r < rows; ++r)
                ASSERT_NEAR(y[r], 2.0 + s.expected[r], tolerance(nnz + 2.0)) << rows << " rows, nnz " << nnz;
            EXPECT_EQ(y[rows], 2.0f) << "written past the output";
        }
    }
}

TEST(Kernels, RowsMayBeWiderThanTheColumnsRead) {
    const int rows = 5, cols = 9, stride = 20;
    const auto w = randomValues(static_cast<std::size_t>(rows) * stride, 3);
    const auto x = randomValues(cols, 4);
    for (const KernelSet* kernels : kernelSets()) {
        std::vector<float> y(rows);
        // Row r starts at weight r * 20 but only its first 9 weights are used. A kernel that
        // stepped by the column count would read row 1 from weight 9 instead of 20.
        kernels->matrixVector(w.data(), stride, rows, cols, x.data(), y.data(), false);
        for (int r = 0; r < rows; ++r) {
            double expected = 0;
            for (int c = 0; c < cols; ++c)
                expected += static_cast<double>(w[r * stride + c]) * x[c];
            EXPECT_NEAR(y[r], expected, tolerance(cols)) << kernels->name;
        }
    }
}

TEST(Kernels, VectorBuildAgreesWithThePortableOne) {
    if (vectorKernels() == nullptr)
        GTEST_SKIP() << "this processor has no AVX2 and FMA";
    for (int n : sizes) {
        const auto a = randomValues(n, n + 1, 3.0f);
        const auto b = randomValues(n, n + 2, 3.0f);
        const float portable = portableKernels().dot(a.data(), b.data(), n);
        const float vector = vectorKernels()->dot(a.data(), b.data(), n);
        // The bound grows with the sum of absolute products, not with the result. Large terms of
        // opposite sign can cancel to a small sum while their rounding errors stay.
        double magnitude = 0;
        for (int i = 0; i < n; ++i)
            magnitude += std::fabs(static_cast<double>(a[i]) * b[i]);
        EXPECT_NEAR(vector, portable, 1e-5 * (magnitude + 1e-6)) << n;
    }
    // Every layer's products go through matrixVector, so both builds of it must agree at every shape.
    for (int rows : sizes) {
        for (int cols : sizes) {
            const auto w = randomValues(static_cast<std::size_t>(rows) * cols, rows * 17 + cols, 3.0f);
            const auto x = randomValues(static_cast<std::size_t>(cols), cols + 3, 3.0f);
            // Both outputs start at 1 and accumulate, and the magnitude below starts at 1 to count
            // that value.
            std::vector<float> portable(rows, 1.0f), vector(rows, 1.0f);
            portableKernels().matrixVector(w.data(), cols, rows, cols, x.data(), portable.data(), true);
            vectorKernels()->matrixVector(w.data(), cols, rows, cols, x.data(), vector.data(), true);
            for (int r = 0; r < rows; ++r) {
                double magnitude = 1.0;
                for (int c = 0; c < cols; ++c)
                    magnitude += std::fabs(static_cast<double>(w[static_cast<std::size_t>(r) * cols + c]) * x[c]);
                ASSERT_NEAR(vector[r], portable[r], 1e-5 * magnitude) << rows << "x" << cols << " row " << r;
            }
        }
    }
    auto values = randomValues(129, 9, 12.0f);
    auto portable = values, vector = values;
    portableKernels().tanhInPlace(portable.data(), 129);
    vectorKernels()->tanhInPlace(vector.data(), 129);
    // The first part of the bound is relative to the result; 1e-7 keeps it usable for values close
    // to zero.
    for (int i = 0; i < 129; ++i)
        EXPECT_NEAR(vector[i], portable[i], 1e-5 * std::fabs(portable[i]) + 1e-7) << values[i];
}

TEST(Kernels, TangentIsAccurateAcrossItsRange) {
    std::vector<float> x;
    // The step is small and not a round number, so the sweep covers the curve and both flat ends
    // with thousands of varied values.
    for (float v = -30.0f; v <= 30.0f; v += 0.0137f)
        x.push_back(v);
    // Adds both zeros, tiny inputs, a close pair on either side of 0.625 that would show a jump
    // there, and inputs far into the flat ends.
    for (float v : {0.0f, -0.0f, 1e-30f, -1e-8f, 0.6249f, 0.6251f, 88.0f, -1000.0f})
        x.push_back(v);
    for (const KernelSet* kernels : kernelSets()) {
        auto y = x;
        kernels->tanhInPlace(y.data(), static_cast<int>(y.size()));
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double expected = std::tanh(static_cast<double>(x[i]));
            // The error is relative, so small inputs are held tightly: at -1e-8 the bound is about
            // 4e-15, and a formula that loses small values by cancellation would fail. The 1e-30
            // is there for results of zero.
            ASSERT_NEAR(y[i], expected, 4e-7 * std::fabs(expected) + 1e-30) << kernels->name << " at " << x[i];
        }
    }
    for (const KernelSet* kernels : kernelSets()) {
        // Nine values fill one vector of eight floats and leave one over, so NaN has to come
        // through the block and the remainder.
        std::vector<float> nan(9, std::numeric_limits<float>::quiet_NaN());
        kernels->tanhInPlace(nan.data(), 9);
        for (float v : nan)
            EXPECT_TRUE(std::isnan(v)) << kernels->name;
    }
}

// Int8 weights read in place must give the products of their dequantized copy, at every shape and on rows
// wider than the columns read, writing nothing past the output.
TEST(Kernels, Int8ProductsMatchTheDequantizedWeights) {
    std::mt19937 random(29);
    // The weights span -127 to 127, so -128 is not covered by this test.
    std::uniform_int_distribution<int> narrow(-127, 127);
    for (const KernelSet* kernels : kernelSets()) {
        for (int rows : sizes) {
            for (int cols : sizes) {
                // Three unused weights follow the columns of each row, holding random values that
                // would disturb the sums if read.
                const int stride = cols + 3;
                std::vector<std::int8_t> q(static_cast<std::size_t>(rows) * stride + 1);
                for (auto& value : q)
                    value = static_cast<std::int8_t>(narrow(random));
                std::vector<float> scales(static_cast<std::size_t>(rows) + 1);
                // Each row has its own scale, 0.001 for row 0 and 0.003 for row 2, so using a
                // neighbour's scale would show.
                for (int r = 0; r < rows; ++r)
                    scales[r] = 0.001f * static_cast<float>(r + 1);
                const auto x = randomValues(static_cast<std::size_t>(cols), cols + 5, 2.0f);
                std::vector<double> expected(rows), magnitude(rows, 1.0);
                for (int r = 0; r < rows; ++r) {
                    for (int c = 0; c < cols; ++c) {
                        // The scale times the weight is rounded to float first, as a dequantized
                        // copy would store it, and only then multiplied in double.
                        const double term =
                            static_cast<double>(scales[r] * static_cast<float>(q[r * stride + c])) * x[c];
                        expected[r] += term;
                        // Collects absolute terms on top of a start of 1, so the bound fits the
                        // size of the terms even when they cancel, and is not zero for empty rows.
                        magnitude[r] += std::fabs(term);
                    }
                }
                std::vector<float> y(static_cast<std::size_t>(rows) + 1, 5.0f);
                kernels->int8MatrixVector(q.data(), stride, rows, cols, scales.data(), x.data(), y.data(), false);
                for (int r = 0; r < rows; ++r)
                    ASSERT_NEAR(y[r], expected[r], tolerance(magnitude[r]))
                        << kernels->name << " " << rows << "x" << cols;
                EXPECT_EQ(y[rows], 5.0f) << "written past the output";
                // y still holds the first product, so accumulating must double it.
                kernels->int8MatrixVector(q.data(), stride, rows, cols, scales.data(), x.data(), y.data(), true);
                for (int r = 0; r < rows; ++r)
                    ASSERT_NEAR(y[r], 2 * expected[r], tolerance(2 * magnitude[r])) << kernels->name << " accumulating";
            }
        }
    }
}

TEST(Kernels, LogisticIsAccurateAcrossItsRange) {
    std::vector<float> x;
    for (float v = -100.0f; v <= 100.0f; v += 0.0371f)
        x.push_back(v);
    // The infinities must reach their limits, 0 and 1, without turning into NaN on the way.
    for (float v : {0.0f, -0.0f, 1e-30f, 88.0f, -88.0f, 1000.0f, -1000.0f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()})
        x.push_back(v);
    for (const KernelSet* kernels : kernelSets()) {
        auto y = x;
        kernels->logisticInPlace(y.data(), static_cast<int>(y.size()));
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double expected = 1.0 / (1.0 + std::exp(-static_cast<double>(x[i])));
            // The bound is relative down to about x = -54. Below that the fixed 1e-30 is the
            // larger part, so at -88, where the true value is about 6e-39, a result of zero passes
            // too.
            ASSERT_NEAR(y[i], expected, 4e-7 * expected + 1e-30) << kernels->name << " at " << x[i];
        }
        // The kernel passes NaN on, while nnSigmoidInPlace, tested further down, turns it into 0.
        // Swapping one for the other would change results for NaN.
        std::vector<float> nan(9, std::numeric_limits<float>::quiet_NaN());
        kernels->logisticInPlace(nan.data(), 9);
        for (float v : nan)
            EXPECT_TRUE(std::isnan(v)) << kernels->name;
    }
}

TEST(Kernels, TheActiveSetIsChosenOnce) {
    const KernelSet& first = activeKernels();
    // The addresses are compared, so repeated calls must hand out the same object and not an equal
    // copy.
    EXPECT_EQ(&first, &activeKernels());
    // The vector set is used wherever it exists, and the portable one stands in otherwise.
    EXPECT_EQ(&first, vectorKernels() != nullptr ? vectorKernels() : &portableKernels());
}

TEST(Activations, SigmoidFollowsItsCutOff) {
    // The cut-off lies just below -40: that value itself is still computed, while -40.0001 and NaN
    // give exactly 0.
    std::vector<float> v{-40.0f, -40.0001f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 3.0f, -3.0f, 100.0f};
    nnSigmoidInPlace(v.data(), static_cast<int>(v.size()));
    EXPECT_FLOAT_EQ(v[0], static_cast<float>(1.0 / (1.0 + std::exp(40.0))));
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_FLOAT_EQ(v[3], 0.5f);
    EXPECT_NEAR(v[4], referenceSigmoid(3.0), 1e-7);
    EXPECT_NEAR(v[5], referenceSigmoid(-3.0), 1e-7);
    // The exact value at 100 is below 1 by far less than a float can express, so it rounds to 1.
    EXPECT_EQ(v[6], 1.0f);
}

TEST(Activations, CountsOfZeroOrLessChangeNothing) {
    std::vector<float> v{2.0f, -2.0f};
    nnTanhInPlace(v.data(), 0);
    // A negative count has to end the call at once; turned into an unsigned size, -1 would become
    // a huge length.
    nnSigmoidInPlace(v.data(), -1);
    nnSoftmaxInPlace(v.data(), 0);
    EXPECT_EQ(v, (std::vector<float>{2.0f, -2.0f}));
}

TEST(Activations, SoftmaxNormalisesAndDropsFarValues) {
    std::vector<float> v{1.0f, 2.0f, 3.0f, -30.0f};
    nnSoftmaxInPlace(v.data(), 4);
    // The exponents are taken relative to the largest value, 3, which gives -2, -1 and 0. The
    // fourth value is left out of the sum.
    const double sum = std::exp(-2.0) + std::exp(-1.0) + 1.0;
    EXPECT_NEAR(v[0], std::exp(-2.0) / sum, 1e-7);
    EXPECT_NEAR(v[1], std::exp(-1.0) / sum, 1e-7);
    EXPECT_NEAR(v[2], 1.0 / sum, 1e-7);
    // The value -30 lies 33 below the largest. Its share would be around 3e-15, which a float can
    // hold, so an exact 0 shows that it was dropped and not rounded away.
    EXPECT_EQ(v[3], 0.0f);
}

}  // namespace kernels_test
