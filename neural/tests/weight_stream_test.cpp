// The weight stream: matrices laid end to end in the order given, each on a cache line of its own and
// interleaved for the active kernels, on huge pages when the stream fills one; sparse and empty matrices
// stay where they are.
#include "kestrane/neural/WeightStream.hpp"
#include "kestrane/neural/Kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Reference.hpp"

using namespace kestrane::ai::layers;
using namespace kestrane::ai::layers::testing;

namespace weight_stream_test {

// The one-element bias is a marker, there to show that laying out the stream leaves biases alone.
LayerTensors denseMatrix(std::size_t count, std::uint32_t seed) {
    LayerTensors m;
    m.weights = randomValues(count, seed);
    m.bias = {1.0f};
    return m;
}

TEST(WeightStream, MatricesLieInOrderOnLinesOfTheirOwnAndMultiplyAsBefore) {
    // A two-tap convolution of 5 × 7 and a 9 × 3 matrix: neither fills whole lines.
    LayerTensors convolution = denseMatrix(2 * 5 * 7, 1), matrix = denseMatrix(9 * 3, 2);
    // The originals are copied first, because the matrices' own weight vectors are empty after
    // layOut.
    const std::vector<float> convolutionWeights = convolution.weights, matrixWeights = matrix.weights;
    WeightStream stream;
    // The dimensions are given as taps, outputs, inputs, matching the 5 rows and 7 columns passed
    // to the kernels below.
    stream.add(convolution, 2, 5, 7);
    stream.add(matrix, 1, 9, 3);
    stream.layOut();

    EXPECT_EQ(stream.weightCount(), convolutionWeights.size() + matrixWeights.size());
    ASSERT_NE(convolution.interleaved, nullptr);
    ASSERT_NE(matrix.interleaved, nullptr);
    EXPECT_TRUE(convolution.weights.empty()) << "the weights moved, they were not copied";
    EXPECT_EQ(convolution.bias, std::vector<float>{1.0f});
    for (const float* start : {convolution.interleaved, matrix.interleaved})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % 64, 0u);
    // The second matrix follows the first at the next line.
    EXPECT_EQ(matrix.interleaved - convolution.interleaved, 80);

    const KernelSet& kernels = activeKernels();
    const auto x = randomValues(7, 3);
    // Interleaving stays within one tap, so tap 1 starts 5 · 7 = 35 floats in, in both layouts.
    for (int tap = 0; tap < 2; ++tap) {
        std::vector<float> expected(5), y(5);
        kernels.matrixVector(convolutionWeights.data() + tap * 35, 7, 5, 7, x.data(), expected.data(), false);
        kernels.interleavedMatrixVector(convolution.interleaved + tap * 35, 5, 7, x.data(), y.data(), false);
        // The comparison is bit for bit, so the interleaved kernel must round exactly as the plain
        // one does, not merely come close.
        EXPECT_EQ(0, std::memcmp(y.data(), expected.data(), sizeof(float) * y.size())) << "tap " << tap;
    }
    std::vector<float> expected(9), y(9);
    kernels.matrixVector(matrixWeights.data(), 3, 9, 3, x.data(), expected.data(), false);
    // Only the first three of the seven values in x are used by this 9 × 3 matrix.
    kernels.interleavedMatrixVector(matrix.interleaved, 9, 3, x.data(), y.data(), false);
    EXPECT_EQ(0, std::memcmp(y.data(), expected.data(), sizeof(float) * y.size()));
}

TEST(WeightStream, AStreamOfAHugePageOrMoreAsksForHugePagesAndStillMultipliesAsBefore) {
    // 600 · 1000 floats are 2,400,000 bytes, just over the 2,097,152 of a 2 MiB page; the small
    // matrix takes only 256 bytes.
    const int rows = 600, cols = 1000;  // 2.4 MB
    LayerTensors large = denseMatrix(static_cast<std::size_t>(rows) * cols, 5), small = denseMatrix(64, 6);
    const std::vector<float> largeWeights = large.weights;
    WeightStream big, little;
    big.add(large, 1, rows, cols);
    big.layOut();
    little.add(small, 1, 8, 8);
    little.layOut();
    EXPECT_TRUE(big.onHugePages());
    // The stream has to start on a 2 MiB boundary, a much stricter alignment than the 64 bytes of
    // a cache line.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.interleaved) % (std::uintptr_t{2} << 20), 0u);
    EXPECT_FALSE(little.onHugePages()) << "a small network keeps small pages";

    const auto x = randomValues(cols, 7);
    std::vector<float> expected(rows), y(rows);
    activeKernels().matrixVector(largeWeights.data(), cols, rows, cols, x.data(), expected.data(), false);
    activeKernels().interleavedMatrixVector(large.interleaved, rows, cols, x.data(), y.data(), false);
    EXPECT_EQ(0, std::memcmp(y.data(), expected.data(), sizeof(float) * y.size()));
}

TEST(WeightStream, SparseAndEmptyMatricesStayAsTheyAre) {
    LayerTensors sparse = denseMatrix(6, 4), empty;
    // The gaps and the nonzero count mark this matrix as sparse. Its weights are not in plain row
    // order for the interleaved kernel to take over, so the stream must leave them where they are.
    sparse.gaps = {0, 1, 0, 1, 0, 1, 0};
    sparse.nnz = 3;
    const std::vector<float> kept = sparse.weights;
    WeightStream stream;
    stream.add(sparse, 1, 2, 3);
    // A matrix without weights gets no place in the stream, and its pointer stays null.
    stream.add(empty, 1, 0, 0);
    stream.layOut();
    // Neither matrix is counted, so laying out a stream with nothing to hold must also work.
    EXPECT_EQ(stream.weightCount(), 0u);
    EXPECT_EQ(sparse.interleaved, nullptr);
    EXPECT_EQ(sparse.weights, kept);
    EXPECT_EQ(empty.interleaved, nullptr);
}

}  // namespace weight_stream_test
