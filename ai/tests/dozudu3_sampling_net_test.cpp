/*
 * Compares DoZudu3SamplingNet with a slow reference written in double precision. Net makes random
 * layers for a shape; container hands them to the sampler as floats, while reference walks the
 * same layers recursively, splitting a block of coefficients into smaller blocks until each holds
 * one. Sampling is random, so the mixture is set up to make each draw almost equal to a known
 * mean, which lets the two results be compared number by number. The last test covers shapes that
 * the constructor must reject.
 */
#include "kestrane/ai/dozudu3/DoZudu3SamplingNet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace dozudu3_sampling_net_test {

using namespace kestrane::ai;
using kestrane::ai::layers::LayerWeightsContainer;
using kestrane::ai::layers::WeightLayer;

// A dense layer as its file stores it: weights[i][o], then one bias per output.
struct Dense {
    int in = 0, out = 0;
    std::vector<double> weights, bias;
    // With accumulate the whole result, bias included, is added to what output holds; otherwise
    // output is overwritten.
    void apply(const double* input, double* output, bool accumulate) const {
        for (int o = 0; o < out; ++o) {
            double sum = bias[o];
            for (int i = 0; i < in; ++i) {
                sum += input[i] * weights[static_cast<std::size_t>(i) * out + o];
            }
            output[o] = accumulate ? output[o] + sum : sum;
        }
    }
};

// Random layers for a shape, kept in double for the reference and given to the net as float. The mixture's
// scales are so small that every draw lands within 5e-5 of its component's mean.
struct Net {
    DoZudu3SamplingShape shape;
    std::map<std::string, Dense> layers;
    // The fixed seed makes the weights repeatable. Layers draw from it in turn, so changing the
    // order of the add calls changes all later weights.
    std::mt19937 random{7};

    // Dividing by the square root of the input count keeps the size of the sums alike for narrow
    // and wide layers. The returned reference stays valid as more layers are added, because a
    // std::map does not move its elements.
    Dense& add(const std::string& name, int in, int out, double gain) {
        std::uniform_real_distribution<double> uniform(-gain, gain);
        Dense dense{in, out, {}, {}};
        for (int i = 0; i < in * out; ++i) dense.weights.push_back(uniform(random) / std::sqrt(in));
        for (int o = 0; o < out; ++o) dense.bias.push_back(uniform(random) * 0.2);
        return layers[name] = dense;
    }

    explicit Net(DoZudu3SamplingShape s) : shape(std::move(s)) {
        const int gate = shape.gated ? 2 : 1;
        const int levels = static_cast<int>(shape.channels.size()) - 1;
        const std::string band = "wn" + std::to_string(shape.band) + "_subnet";
        for (int l = 1; l <= levels; ++l) {
            const int children = shape.blockSizes[l - 1] / shape.blockSizes[l];
            // One layer serves all children of a block. Splitting 16 into 8 with 10 gated channels
            // gives 2 * 10 * 2 = 40 outputs, 20 for each child.
            add(band + std::to_string(l) + "_CNN1", shape.channels[l - 1], gate * shape.channels[l] * children, 1.5);
            for (int k = 0; k < children; ++k) {
                // The last level reads the previous coefficient as a one-hot code of 256 entries;
                // the levels above read the previous block's coefficients directly.
                add(band + std::to_string(l) + "_z" + std::to_string(k), l == levels ? 256 : shape.blockSizes[l],
                    gate * shape.channels[l], l == levels ? 0.3 : 1.5);
            }
        }
        Dense& out = add(band + "_out", shape.channels.back(), 6, 1.0);
        for (int i = 0; i < out.in; ++i) {
            // Without weights these four outputs equal their biases whatever the state is. Outputs
            // 2 and 3 keep their random weights, so the means still depend on the conditioning.
            for (const int o : {0, 1, 4, 5}) out.weights[static_cast<std::size_t>(i) * 6 + o] = 0.0;
        }
        out.bias[0] = 4.0, out.bias[1] = -4.0;  // component 0 nearly always
        out.bias[4] = out.bias[5] = -100.0;     // the narrowest logistic
    }

    LayerWeightsContainer container() const {
        std::vector<WeightLayer> list;
        for (const auto& [name, dense] : layers) {
            WeightLayer layer{name, {}};
            layer.tensors.push_back({{dense.in, dense.out}, std::vector<float>(dense.weights.begin(), dense.weights.end())});
            layer.tensors.push_back({{dense.out}, std::vector<float>(dense.bias.begin(), dense.bias.end())});
            list.push_back(std::move(layer));
        }
        return LayerWeightsContainer(std::move(list));
    }

    // The recursion as the format tells it, in double, drawing each coefficient as its component 0 mean.
    void reference(int l, const std::vector<double>& parent, double* q, int offset, std::vector<int>* order,
                   double* start) const {
        const int levels = static_cast<int>(shape.channels.size()) - 1;
        const int c = shape.channels[l], s = shape.blockSizes[l], f = shape.blockSizes[l - 1] / s;
        const int width = (shape.gated ? 2 : 1) * c;
        const std::string band = "wn" + std::to_string(shape.band) + "_subnet";
        std::vector<double> pre(static_cast<std::size_t>(width) * f);
        layers.at(band + std::to_string(l) + "_CNN1").apply(parent.data(), pre.data(), false);
        for (int k = 0; k < f; ++k) {
            double* slot = pre.data() + static_cast<std::size_t>(k) * width;
            // Only the very first block of band 0 has nothing before it. In a later band the first
            // block reads the end of the band before.
            const bool first = k == 0 && shape.band == 0 && offset == 0;
            const Dense& z = layers.at(band + std::to_string(l) + "_z" + std::to_string(k));
            if (l == levels) {
                const double previous = first ? 0.0 : q[k - 1];
                std::vector<double> code(256, 0.0);
                // Maps [-1, 1] to 0..255: 0.3 gives 165.75 and so entry 166, and the 0 used at the
                // very start gives 127.5 and so 128. The clamp on each drawn coefficient keeps the
                // index in range.
                code[static_cast<int>(std::lround((0.5 * previous + 0.5) * 255.0))] = 1.0;
                z.apply(code.data(), slot, true);
            } else if (!first) {
                z.apply(q + (k - 1) * s, slot, true);
            }
            std::vector<double> state(c);
            for (int i = 0; i < c; ++i) {
                // Gated levels multiply the tanh of the first c values by the sigmoid of the next
                // c.
                state[i] = shape.gated ? std::tanh(slot[i]) / (1.0 + std::exp(-slot[c + i])) : std::tanh(slot[i]);
            }
            if (l < levels) {
                // A child must be finished before the next one starts, because the next reads the
                // coefficients this call writes.
                reference(l + 1, state, q + k * s, offset + k * s, order, start);
                continue;
            }
            std::vector<double> mixture(6);
            layers.at(band + "_out").apply(state.data(), mixture.data(), false);
            q[k] = std::clamp(mixture[2], -1.0, 1.0);
            order->push_back(static_cast<int>(q + k - start));
        }
    }
};

void expectMatchesReference(const DoZudu3SamplingShape& shape) {
    Net net(shape);
    LayerWeightsContainer container = net.container();
    layers::LoadReport report;
    DoZudu3SamplingNet sampler(shape, container, report);
    EXPECT_TRUE(report.missing.empty());

    const int width = shape.blockSizes[0];
    // The first level looks back furthest, by one of its child blocks, so that many values are
    // needed before the band: 4 for sizes 32, 4, 2, 1.
    const int before = shape.band == 0 ? 0 : shape.blockSizes[1];
    std::vector<double> parent(shape.channels[0]);
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = std::sin(0.7 * static_cast<double>(i));
    std::vector<double> expected(before + width, 0.3);
    std::vector<float> actual(before + width, 0.3f);
    std::vector<int> order;
    net.reference(1, parent, expected.data() + before, 0, &order, expected.data() + before);
    const std::vector<float> parentFloat(parent.begin(), parent.end());
    layers::NetworkRandomGenerator generator;
    sampler.sample(parentFloat.data(), actual.data() + before, generator);
    // The values before the band are compared too, so a sampler that overwrote them would fail.
    for (int j = 0; j < before + width; ++j) {
        EXPECT_NEAR(actual[j], expected[j], 1e-4) << "coefficient " << j;
    }
    const auto [low, high] = std::minmax_element(actual.begin() + before, actual.end());
    // Guards against a match that means little, such as both sides giving one constant.
    EXPECT_GT(*high - *low, 0.1f) << "the weights draw coefficients that differ";
    // Every coefficient of the band is drawn once, in increasing order.
    ASSERT_EQ(order.size(), static_cast<std::size_t>(width));
    // This order is recorded by the reference; the sampler's order shows only through its values.
    for (int j = 0; j < width; ++j) EXPECT_EQ(order[j], j);
}

TEST(DoZudu3SamplingNet, GatedFourLevelsMatchTheReference) {
    expectMatchesReference({0, 3, {12, 10, 8, 6, 5}, {16, 8, 4, 2, 1}, true});
}

TEST(DoZudu3SamplingNet, UngatedThreeLevelsMatchTheReference) {
    expectMatchesReference({0, 0, {12, 9, 7, 5}, {16, 4, 2, 1}, false});
}

TEST(DoZudu3SamplingNet, ALaterBandReadsTheEndOfTheBandBefore) {
    // The 32 coefficients split into 8 children of 4, then by 2 and by 2 again.
    expectMatchesReference({2, 2, {10, 8, 6, 4}, {32, 4, 2, 1}, true});
}

TEST(DoZudu3SamplingNet, ShapesThatDoNotRefineAreRefused) {
    const DoZudu3SamplingShape shapes[] = {
        {0, 0, {8}, {16}, true},                     // no level
        {0, 0, {8, 4}, {16, 2}, true},               // does not end at 1
        {0, 0, {8, 4, 4}, {16, 3, 1}, true},         // 16 is no multiple of 3
        {0, 0, {8, 4, 4}, {16, 32, 1}, true},        // a child larger than its parent
        {0, 0, {8, 0}, {16, 1}, true},               // no channels
        {0, 0, {8, 5000}, {16, 1}, true},            // too many
        {0, 0, {8, 4, 4}, {16, 8}, true},            // sizes and channels disagree
    };
    for (const DoZudu3SamplingShape& shape : shapes) {
        // No weights are supplied, so the exception has to come from the shape itself.
        LayerWeightsContainer empty;
        layers::LoadReport report;
        EXPECT_THROW(DoZudu3SamplingNet(shape, empty, report), std::invalid_argument);
    }
}

}  // namespace dozudu3_sampling_net_test
