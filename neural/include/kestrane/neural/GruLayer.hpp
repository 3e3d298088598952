#pragma once

#include "kestrane/neural/LayerWeights.hpp"
#include "kestrane/neural/NetworkRandomGenerator.hpp"

#include <string>
#include <vector>

namespace kestrane::ai::layers {

// A gated recurrent unit run one frame per call; its state is its output and carries over to the next
// frame. Along the 3H gate rows: update z, reset r, candidate n.
struct GruLayerConfig {
    int nIn = 0;
    int nCond = 0;                    // 0 or less: no conditioning input
    int units = 0;                    // H
    bool randomInitialState = false;  // draw the initial state when none is given
    std::vector<float> initialState;  // empty, or the first H values are taken
    std::string name;                 // prefix of the weight names "_xI", "_cI", "_R"
};

struct GruLayer {
    int nIn = 0, nCond = 0, units = 0;
    std::vector<float> inputGates, state, recurrentGates, gates, candidate;
    LayerTensors input, cond, recurrent;
};

// Throws std::invalid_argument for counts outside the limits or an initial state shorter than H, and
// LayerWeightsError for a layer whose tensors do not fit. A random initial state draws H standard normal
// values ×0.005 from the network's generator.
GruLayer createGruLayer(const GruLayerConfig& config, LayerWeightsContainer& container,
                        NetworkRandomGenerator& generator, LoadReport& report);

// One step: input holds nIn values, condition nCond values (null when there is none); the new state is in
// layer.state.
void runGruLayer(const float* input, const float* condition, GruLayer& layer);

// Standard normal values by the polar method, in pairs; the spare of a pair serves the next draw.
class PolarNormal {
public:
    explicit PolarNormal(NetworkRandomGenerator& generator) : generator_(generator) {}
    double next();

private:
    NetworkRandomGenerator& generator_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

}  // namespace kestrane::ai::layers
