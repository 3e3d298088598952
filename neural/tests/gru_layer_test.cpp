// The recurrent encoder layer against a double-precision reference, its initial states and its loading.
#include "kestrane/neural/GruLayer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Reference.hpp"

using namespace kestrane::ai::layers;
using namespace kestrane::ai::layers::testing;

namespace gru_layer_test {

// A weight matrix with its bias for 3H results: the first H serve the update gate, the next H the
// reset gate and the last H the candidate state.
struct Matrix {
    std::vector<float> w;  // file order [inputs, 3H]
    std::vector<float> b;  // 3H
};

Matrix matrix(int inputs, int h, std::uint32_t seed) {
    return {randomValues(static_cast<std::size_t>(inputs) * 3 * h, seed, 0.4f), randomValues(3 * h, seed + 1, 0.2f)};
}

// Packs a matrix as a named layer of two tensors, weights shaped [inputs, 3H] and then the bias
// [3H], taking 3H from the bias length.
WeightLayer layer(const std::string& name, int inputs, const Matrix& m) {
    return {name,
            {{{inputs, static_cast<std::int32_t>(m.b.size())}, m.w}, {{static_cast<std::int32_t>(m.b.size())}, m.b}}};
}

// Computes the bias plus the weighted inputs in double precision. The weights run input by input:
// with H = 2 there are 6 rows, so input 1 feeds result 3 through w[1 * 6 + 3] = w[9].
std::vector<double> project(const Matrix& m, int inputs, const std::vector<double>& x) {
    const std::size_t rows = m.b.size();
    std::vector<double> y(rows);
    for (std::size_t o = 0; o < rows; ++o) {
        y[o] = m.b[o];
        for (int i = 0; i < inputs; ++i)
            y[o] += static_cast<double>(m.w[i * rows + o]) * x[i];
    }
    return y;
}

TEST(GruLayer, StepsMatchTheReference) {
    for (int h : {1, 15, 16, 17, 129}) {
        for (int nIn : {0, 5, 129}) {
            for (int nCond : {0, 3}) {
                // The conditioning matrix has at least one input so that it can be built when
                // nCond is 0; it then goes into neither the container nor the sums.
                const Matrix input = matrix(nIn, h, 10), cond = matrix(std::max(nCond, 1), h, 20),
                             rec = matrix(h, h, 30);
                // The layer finds its weights by its own name plus a suffix, so these names must
                // begin with the "g" given in the config.
                std::vector<WeightLayer> layers{layer("g_xI", nIn, input), layer("g_R", h, rec)};
                if (nCond > 0)
                    layers.push_back(layer("g_cI", nCond, cond));
                LayerWeightsContainer container(layers);
                NetworkRandomGenerator generator;
                LoadReport report;
                GruLayerConfig config{nIn, nCond, h, false, randomValues(h, 3), "g"};
                GruLayer gru = createGruLayer(config, container, generator, report);
                // An empty list shows that the weights were found under their names, so the steps
                // below do not run on absent ones.
                ASSERT_TRUE(report.missing.empty());
                // The reference carries its own double-precision state through all six steps, so
                // errors of the layer that build up over time count too.
                std::vector<double> state(config.initialState.begin(), config.initialState.end());
                for (int step = 0; step < 6; ++step) {
                    const auto x = randomValues(nIn, 100 + step);
                    const auto c = randomValues(std::max(nCond, 1), 200 + step);
                    auto gi = project(input, nIn, {x.begin(), x.end()});
                    if (nCond > 0) {
                        const auto gc = project(cond, nCond, {c.begin(), c.end()});
                        for (int k = 0; k < 3 * h; ++k)
                            gi[k] += gc[k];
                    }
                    // The recurrent part needs the whole previous state, so it is computed before
                    // the loop below starts to overwrite it.
                    const auto gr = project(rec, h, state);
                    for (int i = 0; i < h; ++i) {
                        const double z = referenceSigmoid(gi[i] + gr[i]);
                        const double r = referenceSigmoid(gi[h + i] + gr[h + i]);
                        // The reset gate scales the recurrent projection after its bias is added,
                        // not the state before the product. Moving it would give different
                        // results.
                        const double n = std::tanh(r * gr[2 * h + i] + gi[2 * h + i]);
                        // A gate near 1 keeps the old state: with z = 0.75, a state of 0.5 and a
                        // candidate of -0.5 give 0.375 - 0.125 = 0.25.
                        state[i] = z * state[i] + (1 - z) * n;
                    }
                    runGruLayer(x.data(), nCond > 0 ? c.data() : nullptr, gru);
                    for (int i = 0; i < h; ++i)
                        ASSERT_NEAR(gru.state[i], state[i], 2e-6)
                            << "h " << h << " in " << nIn << " cond " << nCond << " step " << step;
                }
            }
        }
    }
}

TEST(GruLayer, ZeroWeightsKeepAZeroStateAndALargeUpdateBiasKeepsAnyState) {
    LayerWeightsContainer none;
    NetworkRandomGenerator generator;
    LoadReport report;
    // Absent weights do not stop the build; they are listed in the report and act as zeros.
    GruLayer zero = createGruLayer({2, 0, 3, false, {}, "missing"}, none, generator, report);
    EXPECT_EQ(report.missing.size(), 2u);
    const std::vector<float> x{1, -1};
    // With zero weights the gate is 0.5 and the candidate tanh(0) = 0, so a zero state stays
    // exactly zero whatever the input.
    for (int step = 0; step < 3; ++step)
        runGruLayer(x.data(), nullptr, zero);
    EXPECT_EQ(zero.state, (std::vector<float>{0, 0, 0}));

    std::vector<float> bias(9, 0.0f);
    // The first three biases belong to the update gate. The sigmoid of 50 differs from 1 by about
    // 2e-22, so the candidate has no visible share.
    bias[0] = bias[1] = bias[2] = 50.0f;
    LayerWeightsContainer held({{"k_xI", {{{2, 9}, std::vector<float>(18, 0.0f)}, {{9}, bias}}}});
    GruLayer keep = createGruLayer({2, 0, 3, false, {0.25f, -0.5f, 0.75f}, "k"}, held, generator, report);
    runGruLayer(x.data(), nullptr, keep);
    EXPECT_NEAR(keep.state[0], 0.25f, 1e-6);
    EXPECT_NEAR(keep.state[1], -0.5f, 1e-6);
    EXPECT_NEAR(keep.state[2], 0.75f, 1e-6);
}

TEST(GruLayer, RandomInitialStatesComeFromTheNetworksGenerator) {
    LayerWeightsContainer none;
    LoadReport report;
    NetworkRandomGenerator generator;
    // The flag asks for a random state, which is why the list of initial values can be empty here.
    const GruLayer first = createGruLayer({1, 0, 140, true, {}, "a"}, none, generator, report);
    const GruLayer second = createGruLayer({1, 0, 140, true, {}, "b"}, none, generator, report);
    EXPECT_NE(first.state, second.state) << "both draw from one generator, one after the other";
    NetworkRandomGenerator again;
    EXPECT_EQ(createGruLayer({1, 0, 140, true, {}, "a"}, none, again, report).state, first.state)
        << "a network's generator gives the same states on every run";
    // Estimates the standard deviation from 140 draws. Its sampling error is about 0.005 /
    // sqrt(280) = 0.0003, so the allowance of 0.0015 is roughly five times that.
    double sum = 0, squares = 0;
    for (float v : first.state) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double spread = std::sqrt(squares / 140 - (sum / 140) * (sum / 140));
    EXPECT_NEAR(spread, 0.005, 0.0015);
    // One unit takes the first value of the first pair.
    NetworkRandomGenerator single;
    PolarNormal normal(single);
    NetworkRandomGenerator same;
    const float value = createGruLayer({1, 0, 1, true, {}, "c"}, none, same, report).state[0];
    // The draw is scaled in double by the float constant 0.005f, which is not quite 0.005, and
    // then rounded once to float.
    EXPECT_FLOAT_EQ(value, static_cast<float>(normal.next() * static_cast<double>(0.005f)));
}

TEST(GruLayer, RefusesShortInitialStatesAndMisfitWeights) {
    LayerWeightsContainer none;
    NetworkRandomGenerator generator;
    LoadReport report;
    // Two initial values cannot fill four units, and they are refused rather than padded.
    EXPECT_THROW(createGruLayer({1, 0, 4, false, {1, 2}, "s"}, none, generator, report), std::invalid_argument);
    EXPECT_THROW(createGruLayer({1, 0, 0, false, {}, "s"}, none, generator, report), std::invalid_argument);
    // A [3, 9] matrix fits three units, while four units need [4, 12]. Unlike absent weights, ones
    // of the wrong shape stop the build.
    LayerWeightsContainer misfit({{"m_R", {{{3, 9}, std::vector<float>(27, 0.0f)}}}});
    EXPECT_THROW(createGruLayer({1, 0, 4, false, {}, "m"}, misfit, generator, report), LayerWeightsError);
}

}  // namespace gru_layer_test
