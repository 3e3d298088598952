#include "kestrane/ai/KsAiEndToEndFftBuffer.hpp"
#include "kestrane/ai/TransposedConv1dCalculator.hpp"
#include "kestrane/neural/BuiltInTables.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace end_to_end_istft_test {

using namespace kestrane::ai;

std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "no error";
}

TEST(KsAiEndToEndFftBuffer, FillsAfterTwoPushesFromItsInitialCountAndKeepsTheNewestFrames) {
    KsAiEndToEndFftBuffer buffer(3, 9, 65, 1);
    EXPECT_FALSE(buffer.isFull());
    std::vector<std::vector<float>> frame(9, std::vector<float>(65));
    auto fill = [&frame](float value) {
        for (std::size_t i = 0; i < 9; ++i) {
            std::fill(frame[i].begin(), frame[i].end(), value + static_cast<float>(i));
        }
    };
    fill(10);
    EXPECT_EQ(buffer.push(frame), 2u);
    EXPECT_FALSE(buffer.isFull());
    fill(20);
    EXPECT_EQ(buffer.push(frame), 3u);
    EXPECT_TRUE(buffer.isFull());
    fill(30);
    EXPECT_EQ(buffer.push(frame), 3u);
    // Bin 4, oldest first: the second and third pushes.
    EXPECT_EQ(buffer.rows()[4][0], 14.0f);
    EXPECT_EQ(buffer.rows()[4][64], 14.0f);
    EXPECT_EQ(buffer.rows()[4][65], 24.0f);
    EXPECT_EQ(buffer.rows()[4][130], 34.0f);
    buffer.reset();
    EXPECT_FALSE(buffer.isFull());
    EXPECT_EQ(buffer.rows()[4][194], 0.0f);
}

TEST(KsAiEndToEndFftBuffer, ZeroSizesAreRefusedInOrder) {
    EXPECT_EQ(errorOf([] { KsAiEndToEndFftBuffer(0, 9, 65, 1); }),
              "KsAiEndToEndFftBuffer constructor => bufferCapacity must be greater than zero");
    EXPECT_EQ(errorOf([] { KsAiEndToEndFftBuffer(3, 0, 0, 1); }),
              "KsAiEndToEndFftBuffer constructor => nBins must be greater than zero");
    EXPECT_EQ(errorOf([] { KsAiEndToEndFftBuffer(3, 9, 0, 1); }),
              "KsAiEndToEndFftBuffer constructor => nTimesteps must be greater than zero");
}

TEST(TransposedConv1dCalculator, RefusesEmptyWeightsAndInputOfTheWrongChannelCount) {
    EXPECT_EQ(errorOf([] { TransposedConv1dCalculator(4, 16, 9, 193, {}, {}); }),
              "TransposedConv1dCalculator constructor => weights matrix first dimension must be at least 1");
    EXPECT_EQ(errorOf([] { TransposedConv1dCalculator(4, 16, 9, 193, {{}}, {}); }),
              "TransposedConv1dCalculator constructor => weights matrix second dimension must be at least 1");
    TransposedConv1dCalculator calculator(4, 16, 8, 193, layers::istftSynthesisBasis(), layers::istftEnvelope784());
    EXPECT_EQ(calculator.outputLength(), 784u);
    EXPECT_EQ(calculator.scale(), 4u);
    std::vector<float> output(784, 0.0f);
    // Eight bins make sixteen channels where the kernel has eighteen.
    EXPECT_EQ(errorOf([&] { calculator.execute(calculator.channels(), output); }),
              "TransposedConv1dCalculator::execute => input second dimension must be equal to number of channels "
              "(value 193 != 18 channels");
}

// Each column's kernel lands stride samples after the one before: the transposed convolution against a direct
// sum of shifted kernels.
TEST(TransposedConv1dCalculator, AddsEveryColumnsKernelAtItsStride) {
    const TransposedConv1dCalculator::Weights weights = {{{1.0f, 2.0f, 3.0f}}, {{-1.0f, 0.5f, 0.0f}}};
    TransposedConv1dCalculator calculator(2, 3, 1, 4, weights, {});
    ASSERT_EQ(calculator.outputLength(), 9u);
    const std::vector<std::vector<float>> input = {{1, 0, 2, 0}, {0, 1, 0, -1}};
    std::vector<float> output(9, 0.0f);
    calculator.execute(input, output);
    const std::vector<float> expected = {1, 2, 3 - 1, 0.5, 2, 4, 6 + 1, -0.5, 0};
    EXPECT_EQ(output, expected);
}

}  // namespace end_to_end_istft_test
