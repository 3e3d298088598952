// The streaming WaveNet block against a plain, whole-sequence double-precision computation of the same
// network, and its build from layer blobs.
#include "kestrane/signal/DnnF0WaveNetBlock.hpp"

#include "kestrane/signal/DnnF0BuiltInWeights.hpp"
#include "kestrane/signal/DnnF0LayerWeights.hpp"
#include "kestrane/signal/DnnF0Runtime.hpp"

#include "kestrane/testing/AllocationCounter.hpp"

#include "RandomSignal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kestrane::signal;
using Sequence = std::vector<std::vector<double>>;  // one vector per frame

namespace dnn_f0_wavenet_block_test {

// Takes the shape the runtime itself uses, so these tests follow any change to it.
DnnF0BlockConfig pitchEncoder() { return DnnF0Runtime::encoderConfig(); }

// Two taps, a causal initial layer, tanh after it, the first layer's skip left out, cycle 3.
DnnF0BlockConfig otherShape() {
    DnnF0BlockConfig c;
    c.inputChannels = 6;
    c.initialKernelSize = 2;
    c.kernelSize = 2;
    c.dilationCycle = 3;
    c.layerCount = 5;
    // Layers 1 to 4 have skips, so the average is taken over four, not five.
    c.firstSkipLayer = 1;
    c.residualChannels = 5;
    c.skipChannels = 4;
    c.averageSkips = true;
    c.tanhAfterInitial = true;
    c.namePrefix = "B";
    return c;
}

// One layer's values as the blob stores them. Empty biases mean that the layer has none.
struct StoredLayer {
    int taps, inputs, outputs;
    std::vector<float> weights;  // as stored: [taps][inputs][outputs]
    std::vector<float> biases;
    // The arguments come as tap, output, input, while storage runs tap, input, output. With 6
    // inputs and 5 outputs, w(1, 2, 3) reads index (1·6+3)·5+2 = 47.
    double w(int t, int o, int i) const { return weights[(static_cast<std::size_t>(t) * inputs + i) * outputs + o]; }
};

// The same random values twice: as plain arrays for the reference and as the blob the block is
// built from. The two must stay identical, or the comparison means nothing.
struct Network {
    StoredLayer initial;
    std::vector<StoredLayer> tanh, sigmoid, skip;
    std::vector<float> skipSumBiases;
    std::vector<std::byte> blob;
};

// Random weights for every layer of the configuration, written to a blob.
Network randomNetwork(const DnnF0BlockConfig& c, unsigned seed) {
    Network net;
    DnnF0LayerBlobWriter writer;
    // Each tensor takes the next seed, so no two are drawn from the same one, and the same
    // starting seed rebuilds the same network.
    unsigned next = seed;
    const auto layer = [&](const std::string& name, int taps, int inputs, int outputs, bool bias) {
        StoredLayer l{taps, inputs, outputs, randomValues(taps * inputs * outputs, next++), {}};
        // Smaller weights give smaller sums, which leaves tanh and the sigmoid further from their
        // flat ends, where an error would hardly show. The scaling has to come before the blob is
        // written, so that both copies hold the scaled values.
        for (float& v : l.weights)
            v *= 0.4f;
        // The count must match the tensors added next: weights alone, or weights and biases.
        writer.addLayer(name, bias ? 2 : 1);
        writer.addTensor({taps, inputs, outputs}, l.weights);
        if (bias) {
            l.biases = randomValues(outputs, next++);
            writer.addTensor({outputs}, l.biases);
        }
        return l;
    };
    net.initial =
        layer(c.namePrefix + "_initial_causal_conv", c.initialKernelSize, c.inputChannels, c.residualChannels, true);
    for (int i = 0; i < c.layerCount; ++i) {
        const std::string name = c.namePrefix + "_l" + std::to_string(i);
        net.tanh.push_back(layer(name + "_res_tanh", c.kernelSize, c.residualChannels, c.residualChannels, true));
        net.sigmoid.push_back(layer(name + "_res_sigmoid", c.kernelSize, c.residualChannels, c.residualChannels, true));
        // A layer without a skip gets an empty entry and nothing in the blob, so that net.skip can
        // still be indexed by layer number.
        net.skip.push_back(i >= c.firstSkipLayer ? layer(name + "_skip", 1, c.residualChannels, c.skipChannels, false)
                                                 : StoredLayer{});
    }
    net.skipSumBiases = randomValues(c.skipChannels, next++);
    writer.addLayer(c.namePrefix + "_skip_biases", 1);
    writer.addTensor({c.skipChannels}, net.skipSumBiases);
    net.blob = writer.bytes();
    return net;
}

// A causal convolution of a whole sequence: output[t] = Σ_j W_j · input[t - j·dilation] + b (zero before 0).
Sequence convolve(const StoredLayer& l, const Sequence& input, int dilation) {
    Sequence out(input.size(), std::vector<double>(l.outputs, 0.0));
    for (std::size_t t = 0; t < input.size(); ++t) {
        for (int o = 0; o < l.outputs; ++o) {
            double sum = l.biases.empty() ? 0.0 : l.biases[o];
            for (int j = 0; j < l.taps; ++j) {
                // Signed arithmetic is needed here, since an unsigned t - j·dilation would wrap
                // round instead of going negative. With dilation 2 and two taps, frame 5 reads
                // frames 5 and 3, while frame 1 reads itself and skips frame -1, which counts as
                // zero.
                const long past = static_cast<long>(t) - static_cast<long>(j) * dilation;
                if (past < 0)
                    continue;
                for (int i = 0; i < l.inputs; ++i)
                    sum += l.w(j, o, i) * input[past][i];
            }
            out[t][o] = sum;
        }
    }
    return out;
}

// The block's output for every frame, computed layer by layer over the whole sequence.
Sequence reference(const DnnF0BlockConfig& c, const Network& net, const Sequence& frames) {
    Sequence residual = convolve(net.initial, frames, 1);
    if (c.tanhAfterInitial) {
        for (auto& frame : residual)
            for (double& v : frame)
                v = std::tanh(v);
    }
    const std::size_t count = frames.size();
    std::vector<Sequence> skips;
    std::vector<int> lags;
    int dilation = 1;
    for (int i = 0; i < c.layerCount; ++i) {
        // Filter and gate both read the same residual, the output of the layer before.
        const Sequence filter = convolve(net.tanh[i], residual, dilation);
        const Sequence gate = convolve(net.sigmoid[i], residual, dilation);
        Sequence gated(count, std::vector<double>(c.residualChannels));
        for (std::size_t t = 0; t < count; ++t) {
            // The gated activation: tanh of the filter times the sigmoid of the gate, written as a
            // division by 1 + e^-gate.
            for (int k = 0; k < c.residualChannels; ++k)
                gated[t][k] = std::tanh(filter[t][k]) / (1.0 + std::exp(-gate[t][k]));
        }
        if (i >= c.firstSkipLayer)
            skips.push_back(convolve(net.skip[i], gated, 1));
        // The distance from the newest tap to the oldest. With three taps and dilation 2 it is 4
        // frames.
        const int lag = (c.kernelSize - 1) * dilation;
        lags.push_back(lag);
        Sequence next(count, std::vector<double>(c.residualChannels));
        for (std::size_t t = 0; t < count; ++t) {
            for (int k = 0; k < c.residualChannels; ++k) {
                // The residual path carries the input from lag frames ago, not the current one, so
                // each layer puts its output that much further behind. The skip delays below make
                // up for this.
                const double old = t >= static_cast<std::size_t>(lag) ? residual[t - lag][k] : 0.0;
                // Multiplying by √0.5 halves the power of the sum.
                next[t][k] = (old + gated[t][k]) * std::sqrt(0.5);
            }
        }
        residual = next;
        // The dilation doubles from layer to layer and returns to 1 after each full cycle: 1, 2,
        // 4, 1, 2 for five layers with a cycle of 3.
        dilation = (i + 1) % c.dilationCycle == 0 ? 1 : dilation * 2;
    }
    Sequence out(count, std::vector<double>(c.skipChannels, 0.0));
    for (std::size_t s = 0; s < skips.size(); ++s) {
        const int layer = c.firstSkipLayer + static_cast<int>(s);
        // A skip waits for the lags of all layers after its own, so that the skips line up when
        // they are summed. With two taps and dilations 1, 2, 4, 1, 2, layer 1 waits 4+1+2 = 7
        // frames and the last layer waits none.
        int delay = 0;
        for (int j = layer + 1; j < c.layerCount; ++j)
            delay += lags[j];
        for (std::size_t t = static_cast<std::size_t>(delay); t < count; ++t) {
            // The division by the number of skips is unconditional, so this reference fits
            // configurations that average their skips.
            for (int k = 0; k < c.skipChannels; ++k)
                out[t][k] += skips[s][t - delay][k] / static_cast<double>(skips.size());
        }
    }
    for (auto& frame : out) {
        // The biases are added after the averaging and are therefore not divided.
        for (int k = 0; k < c.skipChannels; ++k)
            frame[k] += net.skipSumBiases[k];
    }
    return out;
}

TEST(DnnF0WaveNetBlock, StreamingMatchesTheWholeSequenceComputationOverFortyRandomFrames) {
    for (const DnnF0BlockConfig& config : {pitchEncoder(), otherShape()}) {
        const Network net = randomNetwork(config, 7);
        DnnF0LoadReport report;
        // The block keeps its histories between calls, so each configuration gets a new block and
        // its frames go in once, in order.
        auto block = dnnf0BuildWaveNetBlock(config, net.blob, report);
        ASSERT_NE(block, nullptr) << report.refusal;
        EXPECT_TRUE(report.warnings.empty());
        Sequence frames;
        for (int t = 0; t < 40; ++t) {
            // The frames start as floats, so widening them for the reference and narrowing them
            // for the block loses nothing, and both see the same input.
            const auto x = randomValues(config.inputChannels, 100 + t);
            frames.emplace_back(x.begin(), x.end());
        }
        const Sequence expected = reference(config, net, frames);
        double largest = 0.0;
        for (int t = 0; t < 40; ++t) {
            const std::vector<float> x(frames[t].begin(), frames[t].end());
            dnnf0RunWaveNetBlock(x.data(), *block);
            for (int k = 0; k < config.skipChannels; ++k)
                largest = std::max(largest, std::abs(block->output[k] - expected[t][k]));
        }
        // The allowance covers the rounding of single precision against double.
        EXPECT_LT(largest, 2e-5) << config.namePrefix;
    }
}

TEST(DnnF0WaveNetBlock, ThePitchEncoderHasItsDilationsHistoriesAndSkipDelays) {
    DnnF0LoadReport report;
    const auto block = dnnf0BuildWaveNetBlock(pitchEncoder(), dnnF0BuiltInWeights(), report);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(report.warnings.empty());
    // With three taps the lags are 2, 4 and 2 frames. Histories hold lag times 70 residual
    // channels: 140, 280, 140. Skip delays hold the later lags times 120 skip channels: (4+2)·120
    // = 720, 2·120 = 240, and 0 for the last layer.
    const int dilations[] = {1, 2, 1}, histories[] = {140, 280, 140}, delays[] = {720, 240, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(block->layers[i].dilation, dilations[i]);
        EXPECT_EQ(block->layers[i].history.size(), static_cast<std::size_t>(histories[i]));
        EXPECT_EQ(block->layers[i].skipDelay.size(), static_cast<std::size_t>(delays[i]));
    }
    // An empty history means that the initial layer looks at the current frame alone.
    EXPECT_TRUE(block->initialHistory.empty());

    // Builds five layers from a blob that has three. The missing ones bring warnings, not a
    // refusal, so the block exists and its dilations can be read.
    const auto dilationsOf = [](int cycle) {
        DnnF0BlockConfig c = pitchEncoder();
        c.layerCount = 5;
        c.dilationCycle = cycle;
        DnnF0LoadReport missing;
        const auto b = dnnf0BuildWaveNetBlock(c, dnnF0BuiltInWeights(), missing);
        std::vector<int> out;
        for (const auto& layer : b->layers)
            out.push_back(layer.dilation);
        return out;
    };
    EXPECT_EQ(dilationsOf(2), (std::vector<int>{1, 2, 1, 2, 1}));
    EXPECT_EQ(dilationsOf(3), (std::vector<int>{1, 2, 4, 1, 2}));
}

TEST(DnnF0WaveNetBlock, MissingLayersStayZeroAndMisfitsRefuseTheBlock) {
    DnnF0BlockConfig config = pitchEncoder();
    config.layerCount = 4;  // the built-in blob has three
    DnnF0LoadReport report;
    auto block = dnnf0BuildWaveNetBlock(config, dnnF0BuiltInWeights(), report);
    ASSERT_NE(block, nullptr);
    // One warning for each tensor set that layer 3 lacks: tanh, sigmoid and skip.
    ASSERT_EQ(report.warnings.size(), 3u);
    EXPECT_EQ(report.warnings[0], "WARNING: ENCODER_l3_res_tanh not loaded!");

    config = pitchEncoder();
    // The stored layers have 70 residual channels. The initial convolution is the first to
    // disagree, so it is the one named in the refusal.
    config.residualChannels = 71;
    DnnF0LoadReport refused;
    EXPECT_EQ(dnnf0BuildWaveNetBlock(config, dnnF0BuiltInWeights(), refused), nullptr);
    EXPECT_NE(refused.refusal.find("wrong size for layer ENCODER_initial_causal_conv"), std::string::npos)
        << refused.refusal;

    config = pitchEncoder();
    // A single tap would make every lag zero. This shape is refused with a message of its own,
    // although no weights need be compared.
    config.kernelSize = 1;
    DnnF0LoadReport badShape;
    EXPECT_EQ(dnnf0BuildWaveNetBlock(config, dnnF0BuiltInWeights(), badShape), nullptr);
    EXPECT_FALSE(badShape.refusal.empty());
}

TEST(DnnF0WaveNetBlock, TheCollectorSeesEveryLayerAndRunningAllocatesNothing) {
    DnnF0LoadReport report;
    auto block = dnnf0BuildWaveNetBlock(pitchEncoder(), dnnF0BuiltInWeights(), report);
    ASSERT_NE(block, nullptr);
    // The block takes a bare pointer, so the vector must hold at least inputChannels values.
    const auto x = randomValues(150, 3);
    std::vector<std::vector<std::vector<float>>> collected;
    dnnf0RunWaveNetBlock(x.data(), *block, &collected);
    // The collector gets one entry per layer, and the vectors inside have one value per residual
    // channel, 70.
    ASSERT_EQ(collected.size(), 3u);
    EXPECT_EQ(collected[2].front().size(), 70u);
    // The collector is left out here, because filling its vectors would allocate.
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (int i = 0; i < 20; ++i)
                      dnnf0RunWaveNetBlock(x.data(), *block);
              }),
              0u);
}

}  // namespace dnn_f0_wavenet_block_test
