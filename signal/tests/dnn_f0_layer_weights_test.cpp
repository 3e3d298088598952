// The layer-weights blob: the built-in one's layout, and the loader on small blobs made here.
#include "kestrane/signal/DnnF0BuiltInWeights.hpp"
#include "kestrane/signal/DnnF0LayerWeights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

using namespace kestrane::signal;

namespace dnn_f0_layer_weights_test {

// With the default start each value equals its own storage index, so a test can see exactly where
// the loader moved it.
std::vector<float> counting(int count, float start = 0.0f) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), start);
    return values;
}

// A blob of the shapes the loader meets: a dense layer, a two-tap convolution, a layer without bias, a
// bias-only layer and a weight-normalised layer.
std::vector<std::byte> smallBlob() {
    // The number given to addLayer is how many addTensor calls follow for that layer.
    DnnF0LayerBlobWriter writer;
    writer.addLayer("dense", 2);
    writer.addTensor({1, 3, 2}, counting(6));
    writer.addTensor({2}, {0.5f, -0.5f});
    writer.addLayer("conv", 2);
    writer.addTensor({2, 3, 2}, counting(12));
    writer.addTensor({2}, {1.0f, 2.0f});
    writer.addLayer("noBias", 1);
    writer.addTensor({1, 2, 2}, {1.0f, 2.0f, 3.0f, 4.0f});
    writer.addLayer("biasOnly", 1);
    writer.addTensor({3}, {7.0f, 8.0f, 9.0f});
    writer.addLayer("normalised", 3);
    // Stored by input and then output, so output 0 owns 3 and 4 and output 1 owns 1 and 1. The
    // third tensor holds one gain per output.
    writer.addTensor({1, 2, 2}, {3.0f, 1.0f, 4.0f, 1.0f});
    writer.addTensor({2}, {0.0f, 0.0f});
    writer.addTensor({1, 1, 2}, {10.0f, 2.0f});
    writer.addLayer("wrongBias", 2);
    writer.addTensor({1, 2, 2}, counting(4));
    writer.addTensor({3}, counting(3));
    return writer.bytes();
}

TEST(DnnF0LayerWeights, TheBuiltInBlobWalksThroughThirteenLayersToItsLastByte) {
    const auto blob = dnnF0BuiltInWeights();
    ASSERT_EQ(blob.size(), dnnF0BuiltInWeightsSize);
    const DnnF0BlobLayout layout = dnnf0WalkLayerBlob(blob);
    const std::vector<std::string> expected = {"ENCODER_l0_skip",
                                               "ENCODER_l1_skip",
                                               "ENCODER_l2_skip",
                                               "ENCODER_l0_res_tanh",
                                               "ENCODER_l0_res_sigmoid",
                                               "ENCODER_l1_res_tanh",
                                               "ENCODER_l1_res_sigmoid",
                                               "ENCODER_l2_res_tanh",
                                               "ENCODER_l2_res_sigmoid",
                                               "ENCODER_initial_causal_conv",
                                               "ENCODER_skip_biases",
                                               "enc_out1",
                                               "enc_out2"};
    EXPECT_EQ(layout.names, expected);
    EXPECT_EQ(layout.endOffset, dnnF0BuiltInWeightsSize);
    // The generator always makes the same weights.
    if (!dnnF0BuiltInWeightsAreTrained()) {
        // Only generated weights can be rebuilt from the seed, so trained ones skip this
        // comparison.
        const auto again = generateDnnF0Weights(0x4b65737472616e65ULL);
        EXPECT_EQ(std::memcmp(again.data(), blob.data(), blob.size()), 0);
    }
}

TEST(DnnF0LayerWeights, LayersComeOutOneRowPerOutputWithTheirBiases) {
    const auto blob = smallBlob();
    std::vector<float> weights, biases;
    ASSERT_TRUE(dnnf0LoadLayer(blob, "dense", weights, biases, 3, 2));
    // Stored [0][i][o] = 2i + o lands at o × 3 + i.
    EXPECT_EQ(weights, (std::vector<float>{0, 2, 4, 1, 3, 5}));
    EXPECT_EQ(biases, (std::vector<float>{0.5f, -0.5f}));

    // The two taps are counted into the inputs, yet each tap keeps its own block of rows. Stored
    // [t][i][o] = 6t + 2i + o lands at 6t + 3o + i: the value 9 (t, i and o all 1) ends up at
    // index 10.
    ASSERT_TRUE(dnnf0LoadLayer(blob, "conv", weights, biases, 2 * 3, 2));
    EXPECT_EQ(weights, (std::vector<float>{0, 2, 4, 1, 3, 5, 6, 8, 10, 7, 9, 11}));

    // The vectors still hold the convolution's values, so the empty bias check also shows that the
    // loader clears old biases.
    ASSERT_TRUE(dnnf0LoadLayer(blob, "noBias", weights, biases, 2, 2));
    EXPECT_EQ(weights, (std::vector<float>{1, 3, 2, 4}));
    EXPECT_TRUE(biases.empty()) << "a layer without a bias tensor has no bias";

    std::vector<float> only(3, 0.0f);
    // The destination's size states how many biases are expected, so it must be set before the
    // call.
    ASSERT_TRUE(dnnf0LoadBiases(blob, "biasOnly", only));
    EXPECT_EQ(only, (std::vector<float>{7, 8, 9}));

    // Each output's row scaled to its gain over its length: rows (3, 4) and (1, 1).
    ASSERT_TRUE(dnnf0LoadLayer(blob, "normalised", weights, biases, 2, 2));
    EXPECT_NEAR(weights[0], 10.0f * 3.0f / 5.0f, 1e-5f);
    EXPECT_NEAR(weights[1], 10.0f * 4.0f / 5.0f, 1e-5f);
    EXPECT_NEAR(weights[2], 2.0f / std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(weights[3], 2.0f / std::sqrt(2.0f), 1e-5f);
}

TEST(DnnF0LayerWeights, TensorsThatDoNotFitTheirDestinationAreRefusedAndLeaveZeros) {
    struct Case {
        const char* name;
        int inputs, outputs;
        DnnF0LayerLoad::Status status;
        const char* message;
    };
    // The first row asks for 100 × 120 = 12000 weights where the layer holds 120 × 120 = 14400.
    // The third row fits, which shows that the loader does not simply turn every layer down.
    const Case cases[] = {
        {"enc_out1", 100, 120, DnnF0LayerLoad::refused,
         "ERROR: wrong size for layer enc_out1 (expected: 12000, was: 14400)\n dimensions[-2:]=[120,120]"},
        {"enc_out2", 120, 3, DnnF0LayerLoad::refused, "wrong size"},
        {"ENCODER_l0_res_tanh", 70 * 3, 70, DnnF0LayerLoad::loaded, ""},
        {"nothing_by_this_name", 4, 4, DnnF0LayerLoad::notFound, "WARNING: nothing_by_this_name not loaded!"},
    };
    for (const Case& c : cases) {
        std::vector<float> weights, biases;
        const DnnF0LayerLoad result =
            dnnf0LoadLayer(dnnF0BuiltInWeights(), c.name, weights, biases, c.inputs, c.outputs);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
        if (result.status != DnnF0LayerLoad::loaded) {
            // A refusal must come before any stored weight reaches the caller.
            for (const float w : weights)
                ASSERT_EQ(w, 0.0f) << c.name;
        }
    }
    const auto blob = smallBlob();
    std::vector<float> weights, biases;
    // The 2 × 2 weights fit, but three biases for two outputs are enough to refuse the whole
    // layer.
    EXPECT_EQ(dnnf0LoadLayer(blob, "wrongBias", weights, biases, 2, 2).status, DnnF0LayerLoad::refused);
    std::vector<float> tooFew(2, 0.0f);
    EXPECT_EQ(dnnf0LoadBiases(blob, "biasOnly", tooFew).status, DnnF0LayerLoad::refused);
}

TEST(DnnF0LayerWeights, MalformedBlobsFindNoLayer) {
    const auto good = smallBlob();
    std::vector<std::vector<std::byte>> blobs;
    // "dense" is the first layer and lies complete before the cut, yet it must not be found: the
    // whole blob has to be well formed before any layer is used.
    blobs.emplace_back(good.begin(), good.end() - 1);  // cut short
    blobs.emplace_back(good.begin(), good.begin() + 3);
    auto tooMany = good;
    // The blob opens with a four-byte layer count, lowest byte first, so 0x11 and 0x27 make 0x2711
    // = 10001.
    tooMany[0] = std::byte{0x11};
    tooMany[1] = std::byte{0x27};  // 10001 layers
    blobs.push_back(tooMany);
    auto negative = good;
    // Sets the top bit of the count, which makes it negative as a signed number.
    negative[3] = std::byte{0x80};
    blobs.push_back(negative);
    auto emptyName = good;
    // Byte 4 comes right after the count, where the first layer's name begins.
    emptyName[4] = std::byte{0};
    blobs.push_back(emptyName);
    DnnF0LayerBlobWriter zeroDimension;
    zeroDimension.addLayer("dense", 1);
    zeroDimension.addTensor({1, 0, 2}, {});
    blobs.push_back(zeroDimension.bytes());
    DnnF0LayerBlobWriter hugeDimensions;
    hugeDimensions.addLayer("dense", 1);
    // The product is 2^48, which wraps to 0 in 32 bits and would then seem to agree with the empty
    // data.
    hugeDimensions.addTensor({65536, 65536, 65536}, {});
    blobs.push_back(hugeDimensions.bytes());
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        std::vector<float> weights, biases;
        // The expected status is notFound, not refused: refused is for a layer that was found but
        // does not fit. The walker must likewise return no names at all, not those it read before
        // the error.
        EXPECT_EQ(dnnf0LoadLayer(blobs[i], "dense", weights, biases, 3, 2).status, DnnF0LayerLoad::notFound) << i;
        EXPECT_TRUE(dnnf0WalkLayerBlob(blobs[i]).names.empty()) << i;
    }
}

}  // namespace dnn_f0_layer_weights_test
