// The WaveNet-style blocks, causal, centred and speaker-conditioned, against a double-precision reference
// that keeps every layer's whole input sequence instead of rings.
#include "kestrane/neural/WaveNetBlock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "Reference.hpp"

using namespace kestrane::ai::layers;
using namespace kestrane::ai::layers::testing;

namespace wavenet_block_test {

// A file tensor [taps, inputs, outputs] and what the reference reads of it.
struct Dense {
    int taps = 1, in = 0, out = 0;
    std::vector<float> w;  // file order
    std::vector<float> b;  // empty: no bias
    // Outputs vary fastest, then inputs, then taps: with 2 taps, 3 inputs and 4 outputs, at(1, 2,
    // 3) reads w[(1 · 3 + 2) · 4 + 3] = w[23], the last of 24.
    double at(int tap, int i, int o) const { return w[(static_cast<std::size_t>(tap) * in + i) * out + o]; }
    double bias(int o) const { return b.empty() ? 0.0 : b[o]; }
};

// Keeps each random tensor twice, in the layer list the block is loaded from and as a Dense the
// reference looks up by name, so both sides compute from identical values. The seed advances with
// each tensor, which makes the order of the add calls part of the data.
class Weights {
public:
    explicit Weights(std::uint32_t seed) : seed_(seed) {}

    // The returned reference survives later calls, since map nodes do not move. Adding a name a
    // second time replaces its Dense but appends another entry to the layer list.
    const Dense& add(const std::string& name, int taps, int in, int out, bool bias = true, float scale = 0.5f) {
        Dense d{taps, in, out, randomValues(static_cast<std::size_t>(taps) * in * out, ++seed_, scale),
                bias ? randomValues(out, ++seed_, 0.2f) : std::vector<float>{}};
        std::vector<WeightTensor> tensors{{{taps, in, out}, d.w}};
        if (bias)
            tensors.push_back({{out}, d.b});
        layers_.push_back({name, tensors});
        return dense_[name] = d;
    }
    // A layer of one one-dimensional tensor, as skip biases are stored.
    void addBiasOnly(const std::string& name, int count) {
        // With no inputs and an empty w, only bias() may be read from this entry, not at().
        Dense d{1, 0, count, {}, randomValues(count, ++seed_, 0.2f)};
        layers_.push_back({name, {{{count}, d.b}}});
        dense_[name] = d;
    }
    // Throws std::out_of_range for a name that was not added, so a mismatch between weightsFor and
    // the reference stops the test instead of passing as zeros.
    const Dense& get(const std::string& name) const { return dense_.at(name); }
    LayerWeightsContainer container() const { return LayerWeightsContainer(layers_); }

private:
    std::uint32_t seed_;
    std::vector<WeightLayer> layers_;
    std::map<std::string, Dense> dense_;
};

std::string layerName(const std::string& prefix, int j, const char* suffix) {
    // The longest int makes 13 characters plus the terminator, so 16 are enough.
    char text[16];
    std::snprintf(text, sizeof text, "_l%d", j);
    return prefix + text + suffix;
}

// Layer j dilates by 2 to the power j mod cycle: a cycle of 3 gives 1, 2, 4, 1, 2, 4. The cycle is
// a divisor here, so it must not be zero.
std::vector<int> dilations(const WaveNetBlockConfig& c) {
    std::vector<int> d;
    for (int j = 0; j < c.numLayers; ++j)
        d.push_back(1 << (j % c.dilationCycle));
    return d;
}

Weights weightsFor(const WaveNetBlockConfig& c, std::uint32_t seed) {
    Weights w(seed);
    w.add(c.name + "_initial_causal_conv", c.initialKernelSize, c.inChannels, c.residualChannels);
    for (int j = 0; j < c.numLayers; ++j) {
        for (const char* half : {"tanh", "sigmoid"}) {
            w.add(layerName(c.name, j, (std::string("_res_") + half).c_str()), c.kernelSize, c.residualChannels,
                  c.residualChannels);
            if (c.condChannels > 0)
                w.add(layerName(c.name, j, (std::string("_cond_") + half).c_str()), 1, c.condChannels,
                      c.residualChannels);
            if (c.stateChannels > 0)
                w.add(layerName(c.name, j, (std::string("_state_wn_") + half).c_str()), 1, c.stateChannels,
                      c.residualChannels);
        }
        // Even layers get a skip bias and odd layers none, so both stored forms are loaded.
        if (j >= c.firstSkipLayer)
            w.add(layerName(c.name, j, "_skip"), 1, c.residualChannels, c.skipChannels, j % 2 == 0);
        // The last layer's residual feeds no further layer, so it has no projection.
        if (c.hasResidual1x1 && j < c.numLayers - 1)
            w.add(layerName(c.name, j, "_res_1x1"), 1, c.residualChannels, c.residualChannels);
    }
    return w;
}

// Kept apart from weightsFor because the sparse comparison test reads three dimensions from the
// first tensor of each layer, and skip biases have only one.
void addSkipBiases(Weights& w, const WaveNetBlockConfig& c) { w.addBiasOnly(c.name + "_skip_biases", c.skipChannels); }

// Σ_tap Σ_i W[tap][i][o]·x[t − tap·dilation][i] + b[o], with frames before the start taken as zeros.
double convolve(const Dense& d, const std::vector<std::vector<double>>& x, int t, int dilation, int o) {
    double sum = d.bias(o);
    for (int tap = 0; tap < d.taps; ++tap) {
        // Tap 0 is the current frame and higher taps look back: with three taps, dilation 2 and t
        // = 3 they read frames 3 and 1, while the one at −1 adds nothing.
        const int past = t - tap * dilation;
        if (past < 0)
            continue;
        for (int i = 0; i < d.in; ++i)
            sum += d.at(tap, i, o) * x[past][i];
    }
    return sum;
}

double dense(const Dense& d, const std::vector<double>& x, int o) {
    double sum = d.bias(o);
    for (int i = 0; i < d.in; ++i)
        sum += d.at(0, i, o) * x[i];
    return sum;
}

// The block's outputs for a whole input sequence, computed layer by layer over full sequences.
std::vector<std::vector<double>> reference(const WaveNetBlockConfig& c, const Weights& w,
                                           const std::vector<std::vector<double>>& input,
                                           const std::vector<std::vector<double>>& cond,
                                           const std::vector<std::vector<double>>& state, bool centred) {
    const int steps = static_cast<int>(input.size());
    const int r = c.residualChannels, s = c.skipChannels;
    const auto d = dilations(c);
    // x is the residual sequence entering the current layer. It starts as the initial
    // convolution's output and is replaced after each layer.
    std::vector<std::vector<double>> x(steps, std::vector<double>(r));
    for (int t = 0; t < steps; ++t)
        for (int o = 0; o < r; ++o)
            x[t][o] = convolve(w.get(c.name + "_initial_causal_conv"), input, t, 1, o);
    // Each layer's skips are kept for the whole sequence because the centred sum reads every layer
    // at a different step.
    std::vector<std::vector<std::vector<double>>> skips;
    std::vector<int> delays(c.numLayers, 0);
    // In the centred form a layer's output lags its input by half its reach, so an earlier layer's
    // skip must wait for the half-widths of all layers after it. With kernel 3 and dilations 1, 2,
    // 1, 2 the delays are 5, 3, 2 and 0.
    for (int j = c.numLayers - 2; j >= 0; --j)
        delays[j] = delays[j + 1] + (c.kernelSize - 1) * d[j + 1] / 2;
    for (int j = 0; j < c.numLayers; ++j) {
        std::vector<std::vector<double>> next(steps, std::vector<double>(r)), skip(steps, std::vector<double>(s));
        // Half the layer's reach in frames: kernel 3 at dilation 2 gives 2.
        const int m = (c.kernelSize - 1) * d[j] / 2;
        for (int t = 0; t < steps; ++t) {
            std::vector<double> gated(r);
            for (int k = 0; k < r; ++k) {
                double a = convolve(w.get(layerName(c.name, j, "_res_tanh")), x, t, d[j], k);
                double b = convolve(w.get(layerName(c.name, j, "_res_sigmoid")), x, t, d[j], k);
                // The centred entry point takes neither conditioning nor state, so the reference
                // leaves both out for that form.
                if (c.condChannels > 0 && !centred) {
                    a += dense(w.get(layerName(c.name, j, "_cond_tanh")), cond[t], k);
                    b += dense(w.get(layerName(c.name, j, "_cond_sigmoid")), cond[t], k);
                }
                if (c.stateChannels > 0 && !centred) {
                    a += dense(w.get(layerName(c.name, j, "_state_wn_tanh")), state[t], k);
                    b += dense(w.get(layerName(c.name, j, "_state_wn_sigmoid")), state[t], k);
                }
                gated[k] = std::tanh(a) * referenceSigmoid(b);
            }
            // Layers before the first skip layer have no skip weights; looking them up would
            // throw.
            if (j >= c.firstSkipLayer)
                for (int o = 0; o < s; ++o)
                    skip[t][o] = dense(w.get(layerName(c.name, j, "_skip")), gated, o);
            for (int k = 0; k < r; ++k) {
                // The gated value at t is centred on frame t − m, so that older frame is the one
                // it joins. With kernel 3 and dilation 2 at t = 5 the taps read frames 5, 3 and 1,
                // whose middle is 3. The factor √0.5 keeps the power of a sum of two equally
                // strong, uncorrelated signals level.
                if (centred) {
                    next[t][k] = ((t - m >= 0 ? x[t - m][k] : 0.0) + gated[k]) * std::sqrt(0.5);
                } else if (c.hasResidual1x1 && j < c.numLayers - 1) {
                    next[t][k] = (x[t][k] + dense(w.get(layerName(c.name, j, "_res_1x1")), gated, k)) * std::sqrt(0.5);
                } else {
                    next[t][k] = (x[t][k] + gated[k]) * std::sqrt(0.5);
                }
            }
        }
        // Swapped only once all steps are done: later steps still read earlier frames of x, and
        // writing in place would feed the layer its own output.
        x = next;
        skips.push_back(skip);
    }
    const int contributing = c.numLayers - c.firstSkipLayer;
    std::vector<std::vector<double>> out(steps, std::vector<double>(s, 0.0));
    for (int t = 0; t < steps; ++t) {
        for (int o = 0; o < s; ++o) {
            for (int j = c.firstSkipLayer; j < c.numLayers; ++j) {
                // The last layer has delay 0 and is read at t itself; an earlier one is read
                // further back, and contributes zero until its delay has passed.
                const int at = centred ? t - delays[j] : t;
                out[t][o] += at >= 0 ? skips[j][at][o] : 0.0;
            }
            // Averaging comes before the shared bias is added, so the bias is not divided.
            if (c.averageSkips && contributing > 1)
                out[t][o] /= contributing;
            out[t][o] += w.get(c.name + "_skip_biases").bias(o);
        }
    }
    return out;
}

// With zero channels this still returns one empty frame per step, which the zero-width input case
// relies on.
std::vector<std::vector<double>> sequence(int steps, int channels, std::uint32_t seed) {
    const auto values = randomValues(static_cast<std::size_t>(steps) * channels, seed);
    std::vector<std::vector<double>> out(steps, std::vector<double>(channels));
    for (int t = 0; t < steps; ++t)
        for (int i = 0; i < channels; ++i)
            out[t][i] = values[static_cast<std::size_t>(t) * channels + i];
    return out;
}

// The doubles began as floats, so converting back loses nothing and the block sees exactly the
// reference's input.
std::vector<float> frame(const std::vector<double>& values) { return {values.begin(), values.end()}; }

// Builds one block and feeds it frame by frame, since its histories carry over from step to step,
// then compares each step with the reference computed over the whole sequence. A failed ASSERT
// leaves only this helper; the calling test goes on with its next case.
void expectMatchesReference(const WaveNetBlockConfig& c, bool centred, const std::string& label) {
    Weights w = weightsFor(c, 1000 + c.residualChannels);
    addSkipBiases(w, c);
    auto container = w.container();
    LoadReport report;
    auto block = createWaveNetBlock(c, container, report);
    ASSERT_TRUE(report.missing.empty()) << label << ": " << report.missing.front();
    // Fourteen steps outlast the 12-frame latency of the longest centred case, and wrap a history
    // of (3 − 1) · 2 = 4 frames several times.
    const int steps = 14;
    const auto input = sequence(steps, c.inChannels, 1);
    // At least one channel is generated even when the configuration has none, so the frames passed
    // on are never empty.
    const auto cond = sequence(steps, std::max(c.condChannels, 1), 2);
    const auto state = sequence(steps, std::max(c.stateChannels, 1), 3);
    const auto expected = reference(c, w, input, cond, state, centred);
    for (int t = 0; t < steps; ++t) {
        const auto in = frame(input[t]), co = frame(cond[t]), st = frame(state[t]);
        if (centred)
            runWaveNetBlockCentered(in.data(), *block);
        else
            runWaveNetBlock(in.data(), co.data(), st.data(), *block);
        // The tolerance is absolute near zero and relative for large values: an expected 4 allows
        // 2e-5 · 5 = 1e-4.
        for (int o = 0; o < c.skipChannels; ++o)
            ASSERT_NEAR(block->skipSum[o], expected[t][o], 2e-5 * (1 + std::fabs(expected[t][o])))
                << label << " step " << t << " output " << o;
    }
}

// Four layers with a cycle of 2 have dilations 1, 2, 1, 2. Tests change single fields from here,
// and fields not set keep the configuration's defaults.
WaveNetBlockConfig baseConfig(int residual) {
    WaveNetBlockConfig c;
    c.inChannels = 5;
    c.residualChannels = residual;
    c.skipChannels = 7;
    c.kernelSize = 3;
    c.dilationCycle = 2;
    c.numLayers = 4;
    c.name = "WN";
    return c;
}

TEST(WaveNetBlock, CausalFormMatchesTheReference) {
    // The widths sit below, on and above multiples of 16, with 129 = 8 · 16 + 1, and include a
    // single channel, so leftovers after full groups of 16 are covered as well.
    for (int residual : {1, 15, 16, 17, 129}) {
        WaveNetBlockConfig c = baseConfig(residual);
        expectMatchesReference(c, false, "plain " + std::to_string(residual));
        c.condChannels = 3;
        c.stateChannels = 2;
        c.initialKernelSize = 2;
        c.averageSkips = true;
        c.firstSkipLayer = 1;
        expectMatchesReference(c, false, "conditioned " + std::to_string(residual));
        // The changes pile up: this third case keeps the conditioning, state, averaging and later
        // first skip from above, and its dilations become 1, 2, 4, 1.
        c.hasResidual1x1 = true;
        c.kernelSize = 2;
        c.dilationCycle = 3;
        expectMatchesReference(c, false, "projected " + std::to_string(residual));
    }
    // With an input width of 0 the initial convolution reduces to its bias.
    for (int in : {0, 1, 15, 16, 17, 129}) {
        WaveNetBlockConfig c = baseConfig(16);
        c.inChannels = in;
        c.initialKernelSize = 2;
        expectMatchesReference(c, false, "input of " + std::to_string(in));
    }
}

TEST(WaveNetBlock, CentredFormMatchesTheReference) {
    for (int residual : {1, 15, 16, 17, 129}) {
        WaveNetBlockConfig c = baseConfig(residual);
        c.averageSkips = true;
        expectMatchesReference(c, true, "centred " + std::to_string(residual));
        // Skips now come from layers 3 to 7 only, with delays 6, 5, 3, 2 and 0, and the average is
        // over those five.
        c.numLayers = 8;
        c.firstSkipLayer = 3;
        expectMatchesReference(c, true, "centred, later skips " + std::to_string(residual));
    }
}

TEST(WaveNetBlock, DilationsHistoriesAndDelayLines) {
    struct Case {
        int cycle, layers, kernel, residual;
        std::vector<int> dilations;
    };
    const Case cases[] = {{2, 8, 3, 4, {1, 2, 1, 2, 1, 2, 1, 2}},
                          {3, 9, 3, 4, {1, 2, 4, 1, 2, 4, 1, 2, 4}},
                          {1, 3, 3, 4, {1, 1, 1}},
                          {4, 8, 2, 64, {1, 2, 4, 8, 1, 2, 4, 8}}};
    for (const auto& k : cases) {
        WaveNetBlockConfig c = baseConfig(k.residual);
        c.dilationCycle = k.cycle;
        c.numLayers = k.layers;
        c.kernelSize = k.kernel;
        // Shapes follow from the configuration alone: the block is built from an empty container,
        // and the absent layers are only listed in the report.
        LayerWeightsContainer empty;
        LoadReport report;
        auto block = createWaveNetBlock(c, empty, report);
        for (int j = 0; j < k.layers; ++j) {
            EXPECT_EQ(block->layers[j].dilation, k.dilations[j]);
            // A ring holds as many past frames as the oldest tap reaches back. In the last case,
            // layer 3 has kernel 2 and dilation 8, so 1 · 8 frames of 64 channels make 512 values.
            EXPECT_EQ(block->layers[j].history.size(),
                      static_cast<std::size_t>(k.kernel - 1) * k.dilations[j] * k.residual);
        }
    }
    // Kernel 3, cycle 2, eight layers: delay lines of 12, 10, 9, 7, 6, 4, 3 and 1 frames, a latency of 12.
    WaveNetBlockConfig c = baseConfig(4);
    c.numLayers = 8;
    LayerWeightsContainer empty;
    LoadReport report;
    auto block = createWaveNetBlock(c, empty, report);
    // Each line holds the layer's delay plus the current frame. Layer 7 waits for nothing and
    // needs 1; layer 6 waits 2 for layer 7's half-width and needs 3; layer 0 waits 11 and needs
    // 12, or 12 · 7 = 84 values.
    const int frames[] = {12, 10, 9, 7, 6, 4, 3, 1};
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(block->layers[j].skipDelay.size(), static_cast<std::size_t>(frames[j]) * c.skipChannels);
    // The latency is the sum of all half-widths, 1 + 2 repeated four times, and so one more than
    // the delay of layer 0's skip.
    EXPECT_EQ(centredLatency(*block), 12);
    EXPECT_FALSE(report.missing.empty()) << "every layer was missing and is reported";
}

TEST(WaveNetBlock, ItsWeightCountHoldsEveryMatrixOnce) {
    WaveNetBlockConfig c = baseConfig(16);
    c.condChannels = 3;
    c.stateChannels = 2;
    c.initialKernelSize = 2;
    c.kernelSize = 2;
    c.hasResidual1x1 = true;
    LayerWeightsContainer empty;
    LoadReport report;
    const auto block = createWaveNetBlock(c, empty, report);
    // Each gate half has two r × r taps, 3 conditioning and 2 state inputs; the skip matrix adds 7
    // · r. With r = 16 a layer holds 2 · 592 + 112 = 1296 weights. The total of 160 + 4 · 1296 +
    // 768 = 6112 has three projections, as the last layer has none, and leaves out the biases.
    const std::size_t r = 16, perLayer = 2 * (2 * r * r + 3 * r + 2 * r) + 7 * r;
    EXPECT_EQ(waveNetWeightCount(*block), 2 * 5 * r + 4 * perLayer + 3 * r * r);
}

TEST(WaveNetBlock, ASingleSkipLayerIsCopiedWithoutAveraging) {
    WaveNetBlockConfig c = baseConfig(8);
    // Only layer 3 contributes, so the averaging flag must change nothing.
    c.firstSkipLayer = c.numLayers - 1;
    c.averageSkips = true;
    expectMatchesReference(c, false, "last layer only");
}

TEST(WaveNetBlock, RefusesWhatItCannotRun) {
    WaveNetBlockConfig c = baseConfig(4);
    Weights w = weightsFor(c, 5);
    addSkipBiases(w, c);
    auto good = w.container();
    LoadReport report;
    EXPECT_NO_THROW(createWaveNetBlock(c, good, report));

    // A gated layer stored with the wrong width refuses the whole block.
    Weights bad = weightsFor(c, 6);
    // This adds a second entry under a name that is already present, with 5 inputs where the
    // configuration needs 4.
    bad.add(layerName(c.name, 1, "_res_tanh"), c.kernelSize, c.residualChannels + 1, c.residualChannels);
    std::vector<WeightLayer> layers = bad.container().layers();
    std::swap(layers.front(), layers.back());  // the misfit comes first, so it is the one found
    LayerWeightsContainer misfit(layers);
    LoadReport refused;
    EXPECT_THROW(createWaveNetBlock(c, misfit, refused), LayerWeightsError);

    struct Case {
        const char* what;
        void (*change)(WaveNetBlockConfig&);
    };
    const Case cases[] = {
        {"no layers", [](WaveNetBlockConfig& k) { k.numLayers = 0; }},
        {"first skip beyond the layers", [](WaveNetBlockConfig& k) { k.firstSkipLayer = k.numLayers; }},
        {"one tap", [](WaveNetBlockConfig& k) { k.kernelSize = 1; }},
        {"no residual channels", [](WaveNetBlockConfig& k) { k.residualChannels = 0; }},
        {"a cycle of zero", [](WaveNetBlockConfig& k) { k.dilationCycle = 0; }},
        {"one-hot into a causal initial layer",
         [](WaveNetBlockConfig& k) {
             k.oneHotLevels = 256;
             k.initialKernelSize = 2;
         }},
    };
    // Every case starts from a fresh copy of the configuration that loaded above and uses the same
    // good weights, so only the changed settings can cause the refusal.
    for (const auto& k : cases) {
        WaveNetBlockConfig changed = c;
        k.change(changed);
        LoadReport r;
        EXPECT_THROW(createSpeakerWaveNetBlock(changed, good, r), std::invalid_argument) << k.what;
    }
}

TEST(SpeakerWaveNetBlock, SelectionCopiesTheSpeakersRowsAndClampsTheIndex) {
    WaveNetBlockConfig c = baseConfig(64);
    c.numLayers = 2;
    c.speakerChannels = 3;
    std::vector<WeightLayer> layers;
    for (int j = 0; j < 2; ++j) {
        for (const char* half : {"_spkemb_tanh", "_spkemb_sigmoid"}) {
            std::vector<float> table(3 * 64);
            // Each entry holds its own index, plus 0.5 in the sigmoid table; half[8] is the first
            // letter after "_spkemb_". Speaker 2's row therefore runs from 2 · 64 = 128 to 191.
            for (std::size_t i = 0; i < table.size(); ++i)
                table[i] = static_cast<float>(i) + (half[8] == 't' ? 0.0f : 0.5f);
            layers.push_back({layerName(c.name, j, half), {{{3, 64}, table}}});
        }
    }
    LayerWeightsContainer container(layers);
    LoadReport report;
    auto block = createSpeakerWaveNetBlock(c, container, report);
    selectWaveNetSpeaker(2, *block);
    for (const auto& layer : block->layers) {
        EXPECT_EQ(layer.speakerTanhBias.front(), 128.0f);
        EXPECT_EQ(layer.speakerTanhBias.back(), 191.0f);
        EXPECT_EQ(layer.speakerSigmoidBias.front(), 128.5f);
    }
    // Going back to speaker 0 after 2 shows that a new selection replaces the previous rows.
    selectWaveNetSpeaker(0, *block);
    EXPECT_EQ(block->layers[1].speakerTanhBias.front(), 0.0f);
    // Speaker 0 is active before the loop, so index 3 has to move to the last row, and −1 then has
    // to move back from it to the first. An index out of range clamps and does not throw.
    for (int outside : {3, 1000, -1}) {
        selectWaveNetSpeaker(outside, *block);
        EXPECT_EQ(block->layers[0].speakerTanhBias.front(), outside < 0 ? 0.0f : 128.0f) << outside;
    }
}

TEST(SpeakerWaveNetBlock, ASpeakerTableWithABiasIsRefused) {
    WaveNetBlockConfig c = baseConfig(4);
    c.numLayers = 1;
    c.speakerChannels = 2;
    // The second tensor sits where a dense layer keeps its bias. The configuration itself is
    // valid, so the error is LayerWeightsError and not std::invalid_argument.
    LayerWeightsContainer container({{layerName(c.name, 0, "_spkemb_tanh"),
                                      {{{2, 4}, std::vector<float>(8, 1.0f)}, {{4}, std::vector<float>(4, 0.0f)}}}});
    LoadReport report;
    EXPECT_THROW(createSpeakerWaveNetBlock(c, container, report), LayerWeightsError);
}

TEST(SpeakerWaveNetBlock, SpeakerBiasesAndTheTangentStagesEnterTheGates) {
    // One layer with zero convolution weights: the tanh half is tanh(speaker bias), the sigmoid half
    // σ(speaker bias); with a zero projection the residual is tanh(layer input).
    WaveNetBlockConfig c;
    c.inChannels = 1;
    c.residualChannels = 2;
    c.skipChannels = 2;
    c.kernelSize = 2;
    c.numLayers = 2;
    c.speakerChannels = 2;
    c.hasResidual1x1 = true;
    c.tanhAfterResidual1x1 = true;
    c.tanhAfterInitialConv = true;
    c.name = "S";
    // Gate convolutions and the projection are left out on purpose: absent layers count as zeros.
    // Layer 0's skip matrix is the identity, which passes its gated signal straight to skipSum.
    std::vector<WeightLayer> layers{
        {"S_initial_causal_conv", {{{1, 1, 2}, {3.0f, -3.0f}}}}, {"S_l0_spkemb_tanh", {{{2, 2}, {0, 0, 0.5f, -0.25f}}}},
        {"S_l0_spkemb_sigmoid", {{{2, 2}, {0, 0, 1.0f, 2.0f}}}}, {"S_l1_spkemb_tanh", {{{2, 2}, {0, 0, 0, 0}}}},
        {"S_l1_spkemb_sigmoid", {{{2, 2}, {0, 0, 0, 0}}}},       {"S_l0_skip", {{{1, 2, 2}, {1, 0, 0, 1}}}},
    };
    LayerWeightsContainer container(layers);
    LoadReport report;
    auto block = createSpeakerWaveNetBlock(c, container, report);
    // Speaker 1 is the second row of each table; the first row is all zeros, so using the wrong
    // one would give zero skips.
    selectWaveNetSpeaker(1, *block);
    const float x = 1.0f;
    // Null is passed for conditioning and state because this configuration sets no channels for
    // either.
    runWaveNetBlock(&x, nullptr, nullptr, *block);
    // The values are about 0.462 · 0.731 = 0.338 and −0.245 · 0.881 = −0.216.
    const double g0 = std::tanh(0.5) * referenceSigmoid(1.0), g1 = std::tanh(-0.25) * referenceSigmoid(2.0);
    // Layer 0's skip is its gated signal; layer 1 has no skip weights, so its skip is zero.
    EXPECT_NEAR(block->skipSum[0], g0, 1e-6);
    EXPECT_NEAR(block->skipSum[1], g1, 1e-6);
    // The residual into layer 1: tanh(tanh(0) + tanh(±3)).
    const auto& history = block->layers[1].history;
    // The first step's frame lands at the front of the ring, one value per channel. The expected
    // 0.76 carries no √0.5, unlike the plain residual; with that factor it would be about 0.61.
    EXPECT_NEAR(history[0], std::tanh(std::tanh(3.0)), 1e-6);
    EXPECT_NEAR(history[1], std::tanh(std::tanh(-3.0)), 1e-6);
}

TEST(SpeakerWaveNetBlock, OneHotInitialLayerDenseAndSparse) {
    // A 4-level input into one residual channel: the interpolated encoding when dense, the hard one when
    // the layer is packed from a mask that keeps every weight.
    WaveNetBlockConfig c;
    c.inChannels = 1;
    c.residualChannels = 1;
    c.skipChannels = 1;
    c.kernelSize = 2;
    c.numLayers = 1;
    c.oneHotLevels = 4;
    c.name = "H";
    // The initial layer has one input per level, not one per input channel, so the weight picked
    // by a hard encoding identifies the level.
    const std::vector<float> levels{10, 20, 30, 40};
    LayerWeightsContainer dense({{"H_initial_causal_conv", {{{1, 4, 1}, levels}}}});
    LoadReport report;
    auto block = createSpeakerWaveNetBlock(c, dense, report);
    const float x = 0.0f;  // p = 1.5: halfway between levels 1 and 2
    runWaveNetBlock(&x, nullptr, nullptr, *block);
    // Layer 0's history holds the initial layer's output: 0.5 · 20 + 0.5 · 30 = 25.
    EXPECT_FLOAT_EQ(block->layers[0].history[0], 25.0f);

    c.sparseWeights = true;
    LayerWeightsContainer sparse({{"H_initial_causal_conv", {{{1, 4, 1}, levels}, {{1, 4, 1}, {1, 1, 1, 1}}}}});
    auto packed = createSpeakerWaveNetBlock(c, sparse, report);
    ASSERT_TRUE(packed->initial.sparse());
    runWaveNetBlock(&x, nullptr, nullptr, *packed);
    EXPECT_FLOAT_EQ(packed->layers[0].history[0], 30.0f) << "1.5 rounds away from zero to level 2";
}

TEST(SpeakerWaveNetBlock, SparseMatricesGiveTheDenseResultOfTheirMaskedWeights) {
    // Every matrix carries a mask keeping half of each row; the dense block gets the same weights with the
    // masked ones zeroed.
    WaveNetBlockConfig c = baseConfig(16);
    c.inChannels = 6;
    c.condChannels = 4;
    c.hasResidual1x1 = true;
    Weights w = weightsFor(c, 77);
    std::vector<WeightLayer> sparseLayers, maskedLayers;
    const LayerWeightsContainer all = w.container();
    for (const WeightLayer& layer : all.layers()) {
        const WeightTensor& weights = layer.tensors[0];
        const int taps = weights.dims[0], in = weights.dims[1], out = weights.dims[2];
        WeightTensor mask{weights.dims, std::vector<float>(weights.values.size())};
        WeightTensor masked = weights;
        for (int t = 0; t < taps; ++t)
            for (int i = 0; i < in; ++i)
                for (int o = 0; o < out; ++o) {
                    const std::size_t at = (static_cast<std::size_t>(t) * in + i) * out + o;
                    // A checkerboard that shifts with the tap, so neighbouring rows and taps keep
                    // different columns.
                    mask.values[at] = (i + o + t) % 2 == 0 ? 1.0f : 0.0f;
                    masked.values[at] *= mask.values[at];
                }
        WeightLayer sparse = layer, dense = layer;
        if (layer.tensors.size() == 1)  // a mask needs the bias position filled, or it would read as the bias
            sparse.tensors.push_back({{out}, std::vector<float>(out, 0.0f)});
        // The mask goes after the weights and the bias. The zero bias filled in for layers without
        // one leaves their result unchanged.
        sparse.tensors.push_back(mask);
        dense.tensors[0] = masked;
        sparseLayers.push_back(sparse);
        maskedLayers.push_back(dense);
    }
    LayerWeightsContainer sparseContainer(sparseLayers), maskedContainer(maskedLayers);
    LoadReport report;
    WaveNetBlockConfig sparseConfig = c;
    sparseConfig.sparseWeights = true;
    auto sparse = createSpeakerWaveNetBlock(sparseConfig, sparseContainer, report);
    auto dense = createSpeakerWaveNetBlock(c, maskedContainer, report);
    // These checks come first because comparing two dense blocks would agree without testing the
    // sparse path.
    ASSERT_TRUE(sparse->layers[1].resTanh.sparse());
    ASSERT_TRUE(sparse->layers[0].condSigmoid.sparse());
    ASSERT_TRUE(sparse->layers[0].skip.sparse());
    ASSERT_FALSE(dense->layers[1].resTanh.sparse());
    const auto input = sequence(10, c.inChannels, 5), cond = sequence(10, c.condChannels, 6);
    for (int t = 0; t < 10; ++t) {
        const auto in = frame(input[t]), co = frame(cond[t]);
        runWaveNetBlock(in.data(), co.data(), nullptr, *sparse);
        runWaveNetBlock(in.data(), co.data(), nullptr, *dense);
        // A small tolerance is needed, since the sparse and dense kernels may add the same
        // products in a different order and round differently.
        for (int o = 0; o < c.skipChannels; ++o)
            ASSERT_NEAR(sparse->skipSum[o], dense->skipSum[o], 1e-5) << "step " << t;
    }
}

}  // namespace wavenet_block_test
