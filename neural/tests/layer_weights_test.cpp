// The weights container and the layer loader: layout change, bias and gain roles, packing, and refusals.
#include "kestrane/neural/LayerWeights.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace kestrane::ai::layers;

namespace layer_weights_test {

// Builds small layer files and containers in memory and checks what parsing and loading make of
// them, down to exact values and error text. The helpers turn shapes and values into tensors, and
// header words into raw bytes, so that a broken header can be put together by hand. The loader
// tests hand loadLayer a container, a request, an output and a report, then read back the status,
// the tensors, the report's lists and the loaded marks in the container. Weights go in with
// outputs as the last dimension and mostly come out with inputs last, so expected values look
// reordered.
WeightTensor tensor(std::vector<std::int32_t> dims, std::vector<float> values) {
    return {std::move(dims), std::move(values)};
}

// Consecutive values let a test tell from a number which position it came from after a layout
// change.
std::vector<float> iota(int n, float first = 1.0f) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + static_cast<float>(i);
    return v;
}

// Writes each word lowest byte first, the order the parser reads. The cast to unsigned keeps the
// shifts free of sign extension, so -1 becomes four 0xff bytes.
std::vector<std::byte> bytesOf(std::initializer_list<std::int32_t> words) {
    std::vector<std::byte> out;
    for (auto w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::byte>((static_cast<std::uint32_t>(w) >> (8 * i)) & 0xff));
    return out;
}

void append(std::vector<std::byte>& to, const std::vector<std::byte>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// One layer "L" holding one tensor with the given header words (dimension count and dimensions), no values.
std::vector<std::byte> oneLayerFile(std::initializer_list<std::int32_t> tensorHeader, std::int32_t tensorCount = 1) {
    // The prefix is a layer count of 1, a single length byte and the name; the tensor count
    // follows as a full word. A caller that wants values must append them after the header.
    auto file = bytesOf({1});
    file.push_back(std::byte{1});
    file.push_back(std::byte{'L'});
    append(file, bytesOf({tensorCount}));
    append(file, bytesOf(tensorHeader));
    return file;
}

// Accepted files give an empty string, which then fails the caller's prefix check, so a file that
// parses by mistake cannot pass as refused.
std::string parseError(const std::vector<std::byte>& file) {
    try {
        LayerWeightsContainer::parse(file);
    } catch (const LayerWeightsError& error) {
        return error.what();
    }
    return "";
}

TEST(LayerWeightsContainer, RoundTripsThroughItsFileLayout) {
    LayerWeightsContainer original(
        {WeightLayer{"dense", {tensor({1, 3, 2}, iota(6)), tensor({2}, {0.5f, -0.5f})}}, WeightLayer{"empty", {}}});
    const auto file = original.serialise();
    // The terms are the layer count, then name length byte, name and tensor count for "dense", its
    // two tensors, and the same header for "empty". A tensor takes 4 bytes for its dimension
    // count, 4 per dimension and 4 per value: [1,3,2] needs 4 + 12 + 24 = 40. The sum is 4 + 10 +
    // 40 + 16 + 10 = 80.
    EXPECT_EQ(file.size(), 4u + (1 + 5 + 4) + (4 + 12 + 24) + (4 + 4 + 8) + (1 + 5 + 4));
    EXPECT_EQ(original.serialisedSize(), file.size());
    auto parsed = LayerWeightsContainer::parse(file);
    ASSERT_EQ(parsed.layers().size(), 2u);
    EXPECT_EQ(parsed.layers()[0].name, "dense");
    EXPECT_EQ(parsed.layers()[0].tensors[0].dims, (std::vector<std::int32_t>{1, 3, 2}));
    EXPECT_EQ(parsed.layers()[0].tensors[0].values, iota(6));
    EXPECT_EQ(parsed.layers()[0].tensors[1].values, (std::vector<float>{0.5f, -0.5f}));
    EXPECT_TRUE(parsed.layers()[1].tensors.empty());
}

TEST(LayerWeightsContainer, MalformedFilesAreRefusedBeforeAnythingIsRead) {
    struct Case {
        const char* what;
        std::vector<std::byte> file;
        const char* message;
    };
    auto nameLengthZero = bytesOf({1});
    nameLengthZero.push_back(std::byte{0});
    auto nameTooLong = bytesOf({1});
    // The length byte must be read as unsigned: the expected message says 200, where a signed byte
    // would give -56.
    nameTooLong.push_back(std::byte{200});
    auto nameCut = bytesOf({1});
    // The name claims five bytes and the file ends after one, so the length has to be checked
    // against what remains as well as against the limit.
    nameCut.push_back(std::byte{5});
    nameCut.push_back(std::byte{'a'});
    auto valuesCut = oneLayerFile({2, 2, 2});
    // A 2 by 2 tensor needs four values, 16 bytes, and these three words supply 12.
    append(valuesCut, bytesOf({1, 2, 3}));
    // Each message names the first check that must stop the file. The overflow case multiplies to
    // 2^48, which wraps to 0 in 32 bits, so the product needs a wider type or a check at each
    // step. A zero dimension would ask for no bytes and fit any file, so it needs a refusal of its
    // own.
    const Case cases[] = {
        {"no count", {}, "Invalid number of layers"},
        {"negative count", bytesOf({-1}), "Invalid number of layers: -1"},
        {"too many layers", bytesOf({10001}), "Invalid number of layers: 10001"},
        {"a missing layer", bytesOf({2}), "Invalid name length"},
        {"empty name", nameLengthZero, "Invalid name length: 0"},
        {"name over 127 bytes", nameTooLong, "Invalid name length: 200"},
        {"name cut short", nameCut, "Invalid name length: 5"},
        {"negative tensor count", oneLayerFile({}, -1), "Invalid number of weights in layer L"},
        {"tensor count beyond the file", oneLayerFile({}, 0x7fffffff), "Invalid number of weights in layer L"},
        {"no dimensions", oneLayerFile({0, 0}), "Invalid number of dimensions in layer L"},
        {"eleven dimensions", oneLayerFile({11, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
         "Invalid number of dimensions in layer L"},
        {"a zero dimension", oneLayerFile({2, 4, 0}), "Invalid shape for layer L"},
        {"a product that overflows", oneLayerFile({3, 65536, 65536, 65536}), "Invalid shape for layer L"},
        {"values cut short", valuesCut, "Invalid shape for layer L"},
    };
    for (const auto& c : cases) {
        const std::string message = parseError(c.file);
        // Searching backwards from position 0 can match just at the start, so this tests for a
        // prefix.
        EXPECT_EQ(message.rfind("T_FileLayerWeightsContainer::load => ", 0), 0u) << c.what << ": " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

TEST(LoadLayer, ExchangesTheLastTwoDimensionsOnlyWhenAsked) {
    LayerWeightsContainer container({WeightLayer{"w", {tensor({3, 2}, iota(6))}}});
    LoadReport report;
    LayerTensors out;
    ASSERT_EQ(loadLayer(container, "w", LoadRequest::arrays(3, 2), out, report), LoadStatus::loaded);
    // The input rows are (1,2), (3,4), (5,6), one per input; after the exchange there is one row
    // per output, (1,3,5) and (2,4,6).
    EXPECT_EQ(out.weights, (std::vector<float>{1, 3, 5, 2, 4, 6}));
    EXPECT_TRUE(out.bias.empty()) << "an array-form layer without a bias has none";
    EXPECT_TRUE(container.layers()[0].loaded);
    auto request = LoadRequest::vectors(3, 2);
    request.transpose = false;
    // The second load goes into the same output and from a layer already marked loaded: it must
    // replace the earlier values, and the first load must not have reordered the container's own
    // tensor.
    ASSERT_EQ(loadLayer(container, "w", request, out, report), LoadStatus::loaded);
    EXPECT_EQ(out.weights, iota(6));
    EXPECT_EQ(out.bias, (std::vector<float>{0, 0})) << "a vector-form layer keeps a zero bias";
}

TEST(LoadLayer, ConvolutionTensorsBecomeTapOutputInput) {
    LayerWeightsContainer container({WeightLayer{"conv", {tensor({2, 3, 4}, iota(24, 0)), tensor({4}, iota(4))}}});
    LoadReport report;
    LayerTensors out;
    // The request folds taps and inputs into one count: 2 taps of 3 inputs are 6 rows, against 4
    // outputs.
    ASSERT_EQ(loadLayer(container, "conv", LoadRequest::arrays(6, 4), out, report), LoadStatus::loaded);
    // The source index runs tap, input, output and the result tap, output, input. For tap 0, input
    // 1, output 2 the value 1·4 + 2 = 6 must land at index 2·3 + 1 = 7. The taps keep their order.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i)
            for (int o = 0; o < 4; ++o)
                EXPECT_EQ(out.weights[(k * 4 + o) * 3 + i], static_cast<float>((k * 3 + i) * 4 + o));
    EXPECT_EQ(out.bias, iota(4));
}

TEST(LoadLayer, WeightNormalisationScalesEachOutputToItsGain) {
    // A second tensor of shape [1, 1, outputs] is a gain, not a bias. After the exchange the rows
    // are (3,4) and (0,1), with lengths 5 and 1; gains 10 and 2 scale both by 2, giving (6,8) and
    // (0,2). The [2,1,3] tensor also has three dimensions but is no gain, so its layer loads
    // unscaled.
    LayerWeightsContainer container(
        {WeightLayer{"wn", {tensor({2, 2}, {3, 0, 4, 1}), tensor({1, 1, 2}, {10, 2})}},
         WeightLayer{"notGain", {tensor({2, 2}, {3, 0, 4, 1}), tensor({2, 1, 3}, iota(6))}}});
    LoadReport report;
    LayerTensors out;
    ASSERT_EQ(loadLayer(container, "wn", LoadRequest::arrays(2, 2), out, report), LoadStatus::loaded);
    EXPECT_EQ(out.weights, (std::vector<float>{6, 8, 0, 2}));
    ASSERT_EQ(loadLayer(container, "notGain", LoadRequest::arrays(2, 2), out, report), LoadStatus::loaded);
    EXPECT_EQ(out.weights, (std::vector<float>{3, 4, 0, 1}));
}

TEST(LoadLayer, BiasOnlyLayersTakeTheirFirstTensor) {
    LayerWeightsContainer container(
        {WeightLayer{"biases", {tensor({3}, {1, 2, 3})}}, WeightLayer{"matrix", {tensor({1, 3}, {1, 2, 3})}}});
    LoadReport report;
    LayerTensors out;
    ASSERT_EQ(loadLayer(container, "biases", LoadRequest::biasOnly(3), out, report), LoadStatus::loaded);
    EXPECT_EQ(out.bias, (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(out.weights.empty());
    // A matrix is not taken as a bias even when its three values would fit. The output must be
    // cleared to zeros, not left with the 1, 2, 3 of the load before, and the report must stay
    // without a refusal.
    loadLayer(container, "matrix", LoadRequest::biasOnly(3), out, report);
    EXPECT_EQ(out.bias, (std::vector<float>{0, 0, 0}));
    EXPECT_TRUE(report.refused.empty());
}

TEST(LoadLayer, NamesMatchWholeAndTheFirstOfTwinsIsTaken) {
    LayerWeightsContainer container(
        {WeightLayer{"Layer", {tensor({1, 1}, {1})}}, WeightLayer{"Layer", {tensor({1, 1}, {2})}}});
    LoadReport report;
    LayerTensors out;
    // Neither a difference in case nor a trailing space may match. A missing layer still gets
    // weights of the requested size, filled with zeros.
    EXPECT_EQ(loadLayer(container, "layer", LoadRequest::arrays(1, 1), out, report), LoadStatus::missing);
    EXPECT_EQ(loadLayer(container, "Layer ", LoadRequest::arrays(1, 1), out, report), LoadStatus::missing);
    EXPECT_EQ(out.weights, (std::vector<float>{0}));
    ASSERT_EQ(report.missing.size(), 2u);
    EXPECT_EQ(report.missing, (std::vector<std::string>{"layer", "Layer "}));
    ASSERT_EQ(loadLayer(container, "Layer", LoadRequest::arrays(1, 1), out, report), LoadStatus::loaded);
    EXPECT_EQ(out.weights, (std::vector<float>{1}));
    EXPECT_TRUE(container.layers()[0].loaded);
    // The second twin stays unmarked, so the loaded marks show which entry was really used.
    EXPECT_FALSE(container.layers()[1].loaded);
}

TEST(LoadLayer, TensorsThatDoNotFitAreRefusedAndLeaveZeros) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<WeightTensor> tensors;
        int rows, cols;
        const char* message;
    };
    // Size checks compare with rows × cols for weights and with cols for bias and gain: 3 × 4
    // expects 12 where [3,2] holds 6. A gain that is not finite is reported under the weights,
    // into which it is multiplied.
    const Case cases[] = {
        {"two-dimensional weights of another size",
         {tensor({3, 2}, iota(6))},
         3,
         4,
         "ERROR: wrong size for layer L (expected: 12, was: 6)\n dimensions[-2:]=[3,2]"},
        {"one-dimensional weights too long", {tensor({8}, iota(8))}, 2, 2, "wrong size"},
        {"one-dimensional weights too short", {tensor({3}, iota(3))}, 2, 2, "wrong size"},
        {"a bias too long", {tensor({2, 2}, iota(4)), tensor({5}, iota(5))}, 2, 2, "its bias holds 5 values, not 2"},
        {"a bias too short", {tensor({2, 2}, iota(4)), tensor({1}, iota(1))}, 2, 2, "its bias holds 1 values"},
        {"no tensors", {}, 2, 2, "it holds no weights"},
        {"a gain shorter than the outputs", {tensor({2, 2}, iota(4)), tensor({1, 1, 1}, {2})}, 2, 2, "gain"},
        {"a weight that is not a number",
         {tensor({2, 2}, {1, nan, 3, 4})},
         2,
         2,
         "ERROR: layer L refused: its weights hold values that are not finite numbers"},
        {"an infinite bias", {tensor({2, 2}, iota(4)), tensor({2}, {1, inf})}, 2, 2, "its bias holds values that"},
        {"a gain that is not a number", {tensor({2, 2}, iota(4)), tensor({1, 1, 2}, {nan, 1})}, 2, 2, "its weights"},
        {"an infinite gain", {tensor({2, 2}, iota(4)), tensor({1, 1, 2}, {inf, 1})}, 2, 2, "not finite numbers"},
    };
    for (const auto& c : cases) {
        // A new container, report and output per case keep the refusal count at one and the loaded
        // mark free of earlier cases.
        LayerWeightsContainer container({WeightLayer{"L", c.tensors}});
        LoadReport report;
        LayerTensors out;
        EXPECT_EQ(loadLayer(container, "L", LoadRequest::vectors(c.rows, c.cols), out, report), LoadStatus::refused)
            << c.what;
        ASSERT_EQ(report.refused.size(), 1u) << c.what;
        EXPECT_NE(report.refused[0].find(c.message), std::string::npos) << c.what << ": " << report.refused[0];
        // Refusal covers the whole layer: a bad bias zeroes the weights too, though they would
        // fit. The buffers keep their requested size, so code that runs the layer can still index
        // them.
        EXPECT_EQ(out.weights, std::vector<float>(static_cast<std::size_t>(c.rows) * c.cols, 0.0f)) << c.what;
        EXPECT_EQ(out.bias, std::vector<float>(c.cols, 0.0f)) << c.what;
        EXPECT_FALSE(container.layers()[0].loaded) << c.what;
        EXPECT_THROW(report.throwIfRefused(), LayerWeightsError);
    }
}

TEST(LoadLayer, SparsePackingKeepsMaskedWeightsWithTheirGaps) {
    // Weights [1 tap, 4 inputs, 2 outputs]; after the exchange output 0 keeps inputs 0 and 3, output 1
    // inputs 1 and 2.
    const std::vector<float> weights{10, 20, 11, 21, 12, 22, 13, 23};  // w(i, o) = 10·(o + 1) + i
    const std::vector<float> mask{1, 0, 0, 1, 0, 1, 1, 0};
    LayerWeightsContainer container(
        {WeightLayer{"s", {tensor({1, 4, 2}, weights), tensor({2}, {0.5f, 1.5f}), tensor({1, 4, 2}, mask)}}});
    LoadReport report;
    LayerTensors out;
    auto request = LoadRequest::vectors(4, 2);
    request.sparse = true;
    ASSERT_EQ(loadLayer(container, "s", request, out, report), LoadStatus::loaded);
    // One count serves all outputs, here two kept inputs per output; the packed weights hold no
    // row lengths.
    EXPECT_EQ(out.nnz, 2);
    EXPECT_EQ(out.weights, (std::vector<float>{10, 13, 21, 22}));
    // Each gap counts the positions skipped before the next kept weight, over the exchanged matrix
    // read as one run of 8. The kept positions are 0, 3, 5 and 6, giving gaps 0, 2, 1, 0, and a
    // final 1 for the position left at the end. Hence one entry more than there are weights.
    EXPECT_EQ(out.gaps, (std::vector<std::int32_t>{0, 2, 1, 0, 1}));
    EXPECT_EQ(out.bias, (std::vector<float>{0.5f, 1.5f}));
}

TEST(LoadLayer, PackingRefusesMasksThatCannotPack) {
    const std::vector<float> weights(8, 1.0f);
    struct Case {
        const char* what;
        WeightTensor mask;
        const char* message;
    };
    // In the first mask output 0 keeps input 0, while output 1 keeps inputs 1 and 2, so no single
    // count per row exists. The second mask has the right 8 values but lacks the leading tap
    // dimension; matching the number of values is not enough.
    const Case cases[] = {
        {"rows keeping different counts", tensor({1, 4, 2}, {1, 0, 0, 1, 0, 1, 0, 0}),
         "keeps 2 weights in row 1 and 1 in row 0"},
        {"a mask of another shape", tensor({4, 2}, std::vector<float>(8, 1.0f)), "shape"},
    };
    for (const auto& c : cases) {
        LayerWeightsContainer container({WeightLayer{"s", {tensor({1, 4, 2}, weights), tensor({2}, {0, 0}), c.mask}}});
        LoadReport report;
        LayerTensors out;
        auto request = LoadRequest::vectors(4, 2);
        request.sparse = true;
        EXPECT_EQ(loadLayer(container, "s", request, out, report), LoadStatus::refused) << c.what;
        ASSERT_EQ(report.refused.size(), 1u);
        EXPECT_NE(report.refused[0].find(c.message), std::string::npos) << report.refused[0];
        // A refused packing must not leave the output half sparse: it falls back to dense zeros of
        // the full size.
        EXPECT_FALSE(out.sparse());
        EXPECT_EQ(out.weights, std::vector<float>(8, 0.0f));
    }
}

TEST(LoadLayer, AGainInLastPlaceIsNoMask) {
    // The third tensor is where a mask would stand, but its [1, 1, outputs] shape makes it a gain.
    // The layer therefore loads dense although packing was asked for, with the rows (3,4) and
    // (0,1) scaled to lengths 10 and 2.
    LayerWeightsContainer container(
        {WeightLayer{"g", {tensor({2, 2}, {3, 0, 4, 1}), tensor({2}, {0, 0}), tensor({1, 1, 2}, {10, 2})}}});
    LoadReport report;
    LayerTensors out;
    auto request = LoadRequest::vectors(2, 2);
    request.sparse = true;
    ASSERT_EQ(loadLayer(container, "g", request, out, report), LoadStatus::loaded);
    EXPECT_FALSE(out.sparse());
    EXPECT_EQ(out.weights, (std::vector<float>{6, 8, 0, 2}));
}

}  // namespace layer_weights_test
