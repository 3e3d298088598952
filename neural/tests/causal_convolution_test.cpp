// Dilated causal convolutions, dense and sparse, the receptive field and the buffer sums.
#include "kestrane/neural/CausalConvolution.hpp"
#include "kestrane/neural/LayerWeights.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Reference.hpp"

using namespace kestrane::ai::layers;
using namespace kestrane::ai::layers::testing;

TEST(CausalConvolution, TwoTapsReadTheRingAtThePosition) {
    const std::vector<float> w{2, 3};
    const float input = 1, bias = 0.5f;
    const std::vector<float> ring{0, 4, 0};
    float out = 0;
    // The sum is 2 * 1 for the current input, 3 * 4 for the past value at position 1, and the bias
    // 0.5.
    nnDilatedCausalConv(&input, ring.data(), 1, 3, &out, {2, 1, 1, 1}, w.data(), &bias);
    EXPECT_EQ(out, 14.5f);
    // A null bias adds nothing. out still holds 14.5 here, so 14 also shows that the result is
    // overwritten, not added to.
    nnDilatedCausalConv(&input, ring.data(), 1, 3, &out, {2, 1, 1, 1}, w.data(), nullptr);
    EXPECT_EQ(out, 14.0f);
}

TEST(CausalConvolution, TapsStartDilationFramesApart) {
    // K = 3, dilation 2, one channel, four past frames: position 1 reads ring[1] (tap 2) and ring[3] (tap 1);
    // position 3 reads ring[3] and ring[1].
    const std::vector<float> ring{1, 10, 100, 1000};
    // With a single weight of 1, the output is the very ring value that tap read, and the powers
    // of ten tell the slots apart.
    const std::vector<float> tap2{0, 0, 1}, tap1{0, 1, 0};
    const float input = 0;
    float out = 0;
    nnDilatedCausalConv(&input, ring.data(), 1, 4, &out, {3, 2, 1, 1}, tap2.data(), nullptr);
    EXPECT_EQ(out, 10.0f);
    nnDilatedCausalConv(&input, ring.data(), 1, 4, &out, {3, 2, 1, 1}, tap1.data(), nullptr);
    EXPECT_EQ(out, 1000.0f);
    nnDilatedCausalConv(&input, ring.data(), 3, 4, &out, {3, 2, 1, 1}, tap2.data(), nullptr);
    EXPECT_EQ(out, 1000.0f);
    // Tap 1 lies one dilation of two frames past the position: 3 + 2 = 5 wraps to slot 1 in a ring
    // of four.
    nnDilatedCausalConv(&input, ring.data(), 3, 4, &out, {3, 2, 1, 1}, tap1.data(), nullptr);
    EXPECT_EQ(out, 10.0f);
}

// Feeds twelve frames one at a time and checks every output against a sum taken straight from the
// signal. The channel counts include none at all and sizes around 16, where blocked loops tend to
// change path.
TEST(CausalConvolution, StreamingMatchesADirectConvolutionOverTheWholeSignal) {
    for (int nIn : {0, 1, 15, 16, 17, 129}) {
        const int taps = 3, dilation = 2, nOut = 17, steps = 12;
        const auto w = randomValues(static_cast<std::size_t>(taps) * nOut * nIn, nIn);
        const auto bias = randomValues(nOut, 2);
        const auto signal = randomValues(static_cast<std::size_t>(steps) * nIn, 3);
        // The ring keeps (3 - 1) * 2 = 4 past frames of nIn values. With nIn 0 it is empty, and
        // the output must come down to the bias.
        const int ringLength = (taps - 1) * dilation * nIn;
        // The zeros stand for the time before the signal, which is why the reference below can
        // skip negative frames.
        std::vector<float> ring(ringLength, 0.0f);
        int position = 0;
        std::vector<float> out(nOut);
        for (int t = 0; t < steps; ++t) {
            const float* frame = signal.data() + t * nIn;
            nnCausalConv1d(frame, ring.data(), position, ringLength, out.data(), {taps, dilation, nIn, nOut}, w.data(),
                           bias.data());
            // The append must follow the convolution, because it overwrites the oldest frame. At t
            // = 4, tap 2 still needs frame 0, which frame 4 would replace.
            appendToRing(frame, nIn, ring.data(), ringLength, position);
            for (int o = 0; o < nOut; ++o) {
                double expected = bias[o];
                for (int j = 0; j < taps; ++j) {
                    const int past = t - j * dilation;
                    if (past < 0)
                        continue;
                    // Weights are ordered by tap, then output, then input. With nIn 16, tap 1 of
                    // output 2 starts at (17 + 2) * 16 = 304.
                    for (int i = 0; i < nIn; ++i)
                        expected += static_cast<double>(w[(j * nOut + o) * nIn + i]) * signal[past * nIn + i];
                }
                ASSERT_NEAR(out[o], expected, tolerance(3.0 * nIn + 1)) << "step " << t << " nIn " << nIn;
            }
        }
    }
}

TEST(CausalConvolution, SparseFormWithEveryWeightKeptEqualsTheDenseForm) {
    const int taps = 2, nIn = 17, nOut = 5;
    const auto w = randomValues(static_cast<std::size_t>(taps) * nOut * nIn, 8);
    const auto input = randomValues(nIn, 9);
    const auto ring = randomValues(nIn, 10);
    // A gap counts the columns skipped before the next kept weight, so zeros throughout make a row
    // of nIn kept weights visit columns 0 to 16 in turn.
    const std::vector<std::int32_t> gaps(w.size() + 1, 0);
    std::vector<float> dense(nOut), sparse(nOut);
    nnCausalConv1d(input.data(), ring.data(), 0, nIn, dense.data(), {taps, 1, nIn, nOut}, w.data(), nullptr);
    nnCausalConv1d(input.data(), ring.data(), 0, nIn, sparse.data(), {taps, 1, nIn, nOut}, w.data(), nullptr,
                   gaps.data(), nIn);
    for (int o = 0; o < nOut; ++o)
        EXPECT_NEAR(sparse[o], dense[o], 1e-5);
}

TEST(CausalConvolution, SparseTwoTapRowReadsItsGaps) {
    // nIn 4, nnz 2: tap 0 gaps (1, 1) read inputs 1 and 3; tap 1 gaps (0, 2) read ring values 0 and 3.
    const std::vector<float> input{1, 2, 4, 8};
    const std::vector<float> ring{16, 32, 64, 128};
    // Unit weights over distinct powers of two make the sum show exactly which values were read.
    const std::vector<float> w{1, 1, 1, 1};
    const std::vector<std::int32_t> gaps{1, 1, 0, 2};
    float out = 0;
    nnCausalConv1d(input.data(), ring.data(), 0, 4, &out, {2, 1, 4, 1}, w.data(), nullptr, gaps.data(), 2);
    EXPECT_EQ(out, 2 + 8 + 16 + 128);
}

TEST(CausalConvolution, ReceptiveFieldAndBufferSums) {
    // The results fit dilations that double and restart after the second argument: 1 + 2 + 4 + 8 +
    // 16 run twice is 62, times 3 - 1 taps is 124, plus the base of 1 is 125.
    EXPECT_EQ(nnReceptiveField(10, 5, 1, 3), 125);
    // With no layers, the third argument comes back unchanged.
    EXPECT_EQ(nnReceptiveField(0, 5, 7, 3), 7);
    // Three layers in cycles of two have dilations 1, 2 and 1, so 4 * 2 + 1 = 9.
    EXPECT_EQ(nnReceptiveField(3, 2, 1, 3), 9);
    const std::vector<float> a{1, 2}, b{10, 20}, c{100, 200};
    const float* buffers[] = {a.data(), b.data(), c.data()};
    std::vector<float> out(2, -1.0f);
    nnSumBuffers(buffers, out.data(), 3, 2);
    EXPECT_EQ(out, (std::vector<float>{111, 222}));
    // Summing no buffers must still clear the output, which holds 111 and 222 from the call
    // before.
    nnSumBuffers(buffers, out.data(), 0, 2);
    EXPECT_EQ(out, (std::vector<float>{0, 0}));
}

TEST(CausalConvLayer, NineTapsKeepEightPastValuesAndWrap) {
    // Weights [taps 9, in 1, out 1]: tap j weighs 10^j, so each output spells the last nine inputs.
    std::vector<float> values(9);
    // Taps 0 and 8 alone carry weight, 1 and 100, so an output is the current input plus 100 times
    // the one eight steps back, plus the bias.
    for (int j = 0; j < 9; ++j)
        values[j] = static_cast<float>(j == 0 ? 1 : (j == 8 ? 100 : 0));
    LayerWeightsContainer container(
        {WeightLayer{"F0ENC", {WeightTensor{{9, 1, 1}, values}, WeightTensor{{1}, {0.5f}}}}});
    LoadReport report;
    auto layer = createCausalConvLayer(container, "F0ENC", 1, 1, 9, report);
    EXPECT_EQ(layer.ring.size(), 8u);
    float out = 0;
    std::vector<float> outputs;
    // Twelve steps run past the eight slots, so the later outputs depend on the wrap being right.
    for (int t = 1; t <= 12; ++t) {
        const float x = static_cast<float>(t);
        runCausalConvLayer(&x, &out, layer);
        outputs.push_back(out);
    }
    // The first output sees only the current input; from step 9 on, tap 8 reads the input 8 steps back.
    EXPECT_EQ(outputs[0], 1.5f);
    EXPECT_EQ(outputs[7], 8.5f);
    EXPECT_EQ(outputs[8], 9.0f + 100.0f + 0.5f);
    // This is step 12, whose tap 8 reads the input of step 4: 12 + 100 * 4 + 0.5 = 412.5.
    EXPECT_EQ(outputs[11], 12.0f + 400.0f + 0.5f);
    // One channel moves the position by one slot a step, so twelve appends leave it at 4.
    EXPECT_EQ(layer.position, (12 % 8));
    EXPECT_THROW(createCausalConvLayer(container, "F0ENC", 1, 1, 1, report), std::invalid_argument);
}
