/*
 * Creates a gated recurrent layer from stored weights and advances its state by one step per run.
 * Each matrix yields three blocks of `units` sums: the gate that keeps the old state, the gate
 * that resets it, and the candidate. Sums from the input and the optional condition share one
 * buffer, those from the state have their own, because the reset gate scales only the latter. The
 * state is both read and replaced by a run, so steps must come in time order and each sequence
 * needs its own layer.
 */
#include "kestrane/neural/GruLayer.hpp"

#include "kestrane/neural/Activations.hpp"
#include "kestrane/neural/DenseLayers.hpp"

#include <cmath>
#include <stdexcept>

namespace kestrane::ai::layers {
namespace {

constexpr int largestUnits = 8192;

void loadGruMatrix(LayerWeightsContainer& container, const std::string& name, int rows, int units, LayerTensors& out,
                   LoadReport& report) {
    loadLayer(container, name, LoadRequest::vectors(rows, 3 * units), out, report);
}

}  // namespace

// Marsaglia's polar method: one accepted point gives two independent normal values, and the second
// is kept for the next call.
double PolarNormal::next() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    double a, b, s;
    do {
        a = std::fma(2.0, generator_.uniform(), -1.0);
        b = std::fma(2.0, generator_.uniform(), -1.0);
        // Only points inside the unit circle are accepted. Excluding zeros also rules out s = 0,
        // whose logarithm is infinite.
        s = a * a + b * b;
    } while (s >= 1.0 || a == 0.0 || b == 0.0);
    // With a = b = 0.5, s is 0.5, f about 1.665 and both values about 0.833.
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = f * b;
    hasSpare_ = true;
    return f * a;
}

GruLayer createGruLayer(const GruLayerConfig& config, LayerWeightsContainer& container,
                        NetworkRandomGenerator& generator, LoadReport& report) {
    const int h = config.units;
    // The condition count has no lower bound, because a value of 0 or less means the layer takes
    // no condition.
    if (config.nIn < 0 || config.nIn > largestUnits || config.nCond > largestUnits || h < 1 || h > largestUnits)
        throw std::invalid_argument("GRU layer " + config.name +
                                    ": input, condition and unit counts must be within 0 to " +
                                    std::to_string(largestUnits) + " (at least one unit)");
    if (!config.initialState.empty() && config.initialState.size() < static_cast<std::size_t>(h))
        throw std::invalid_argument("GRU layer " + config.name + ": the initial state holds " +
                                    std::to_string(config.initialState.size()) + " values for " + std::to_string(h) +
                                    " units");
    GruLayer layer;
    layer.nIn = config.nIn;
    layer.nCond = config.nCond > 0 ? config.nCond : 0;
    layer.units = h;
    layer.inputGates.assign(3 * h, 0.0f);
    if (!config.initialState.empty()) {
        // Values beyond the first h are ignored.
        layer.state.assign(config.initialState.begin(), config.initialState.begin() + h);
    } else if (config.randomInitialState) {
        // The normal values are scaled by 0.005 as rounded to single precision, so writing the
        // factor as a double would change the states slightly. With an odd unit count the last
        // spare value is dropped with this object.
        PolarNormal normal(generator);
        layer.state.resize(h);
        for (float& v : layer.state)
            v = static_cast<float>(normal.next() * static_cast<double>(0.005f));
    } else {
        layer.state.assign(h, 0.0f);
    }
    layer.recurrentGates.assign(3 * h, 0.0f);
    layer.gates.assign(2 * h, 0.0f);
    layer.candidate.assign(h, 0.0f);
    loadGruMatrix(container, config.name + "_xI", config.nIn, h, layer.input, report);
    if (layer.nCond > 0)
        loadGruMatrix(container, config.name + "_cI", layer.nCond, h, layer.cond, report);
    loadGruMatrix(container, config.name + "_R", h, h, layer.recurrent, report);
    // Asked after all the matrices have been tried and before a layer is handed out.
    report.throwIfRefused();
    return layer;
}

void runGruLayer(const float* input, const float* condition, GruLayer& layer) {
    const int h = layer.units;
    // The default options overwrite the buffer, clearing the last step's sums; the condition is
    // then added on top. Without a condition its pointer is not read.
    nnConv1dOneHot(input, layer.inputGates.data(), layer.input.weights.data(), layer.input.biasOrNull(), layer.nIn,
                   3 * h, {});
    if (layer.nCond > 0) {
        Conv1dOneHotOptions accumulate;
        accumulate.accumulate = true;
        nnConv1dOneHot(condition, layer.inputGates.data(), layer.cond.weights.data(), layer.cond.biasOrNull(),
                       layer.nCond, 3 * h, accumulate);
    }
    nnConv1dOneHot(layer.state.data(), layer.recurrentGates.data(), layer.recurrent.weights.data(),
                   layer.recurrent.biasOrNull(), h, 3 * h, {});
    // Only the two gate blocks are added here. With 2 units, 0 and 1 are z, 2 and 3 are r, while
    // the candidate sums at 4 and 5 stay apart.
    for (int k = 0; k < 2 * h; ++k)
        layer.gates[k] = layer.inputGates[k] + layer.recurrentGates[k];
    nnSigmoidInPlace(layer.gates.data(), 2 * h);
    const float* z = layer.gates.data();
    const float* r = layer.gates.data() + h;
    // The reset gate acts on the recurrent sum after the matrix product, so one product with the
    // old state serves all three blocks.
    for (int i = 0; i < h; ++i)
        layer.candidate[i] = std::fma(r[i], layer.recurrentGates[2 * h + i], layer.inputGates[2 * h + i]);
    nnTanhInPlace(layer.candidate.data(), h);
    for (int i = 0; i < h; ++i) {
        // The new state is z · old + (1 − z) · candidate, so z = 1 keeps the old one. With z =
        // 0.75, old 0.4 and candidate −0.2, t is −0.05 and the state becomes 0.25.
        const float t = std::fma(-z[i], layer.candidate[i], layer.candidate[i]);
        layer.state[i] = std::fma(z[i], layer.state[i], t);
    }
}

}  // namespace kestrane::ai::layers
