#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestrane::signal {

// What loading a network's layers found: missing layers (kept as zeros, as the format allows) and the
// first refusal (a tensor that does not fit), which makes the whole network unusable.
struct DnnF0LoadReport {
    std::vector<std::string> warnings;
    std::string refusal;

    bool refused() const { return !refusal.empty(); }
};

struct DnnF0BlockConfig {
    int inputChannels = 0;
    int conditioningChannels = 0;
    int stateChannels = 0;
    int initialKernelSize = 1;  // 1: the initial layer is dense
    int kernelSize = 2;         // taps of every gated layer, at least 2
    int dilationCycle = 1;      // the dilation restarts at 1 after this many layers
    int layerCount = 0;
    int firstSkipLayer = 0;
    int residualChannels = 0;
    int skipChannels = 0;
    bool averageSkips = false;
    bool tanhAfterInitial = false;
    bool residual1x1 = false;
    int oneHotSize = 0;
    std::string namePrefix;
};

struct DnnF0WaveNetLayer {
    int dilation = 1;
    std::vector<float> resTanhWeights, resTanhBiases;
    std::vector<float> condTanhWeights, condTanhBiases;
    std::vector<float> stateTanhWeights, stateTanhBiases;
    std::vector<float> resSigmoidWeights, resSigmoidBiases;
    std::vector<float> condSigmoidWeights, condSigmoidBiases;
    std::vector<float> stateSigmoidWeights, stateSigmoidBiases;
    std::vector<float> skipWeights, skipBiases;  // empty below the first skip layer
    std::vector<float> res1x1Weights, res1x1Biases;
    std::vector<float> history;  // ring of the last (kernelSize - 1) × dilation layer inputs
    int historyPos = 0;          // oldest frame, where the next one is written
    std::vector<float> skipOut;
    std::vector<float> skipDelay;  // delays skipOut to line up with the last layer's
    int skipDelayPos = 0;
    std::vector<float> skipDelayed;  // the entry that left the delay line this frame
};

// A streaming stack of gated, dilated causal convolutions: one feature frame in, one encoding out per
// call, all history kept inside. Every buffer is made when the block is built; running allocates nothing.
struct DnnF0WaveNetBlock {
    DnnF0BlockConfig config;
    std::vector<float> initialWeights, initialBiases;
    std::vector<float> initialHistory;
    int initialHistoryPos = 0;
    std::vector<DnnF0WaveNetLayer> layers;
    std::vector<float> skipSumBiases;
    std::vector<float> residual, tanhBranch, sigmoidBranch, gated, nextResidual;
    std::vector<float> output;  // the encoding, skipChannels values
    std::vector<const float*> contributions;
};

// The largest layer stack and width a configuration may ask for.
constexpr int dnnf0LargestLayerCount = 64;
constexpr int dnnf0LargestChannels = 4096;

// Builds the block and loads its layers (named prefix + "_initial_causal_conv", "_l%d_res_tanh", ...) from
// the blob. Null, with the reason in the report, for a configuration outside the limits or a refused layer.
std::unique_ptr<DnnF0WaveNetBlock> dnnf0BuildWaveNetBlock(const DnnF0BlockConfig& config,
                                                          std::span<const std::byte> blob, DnnF0LoadReport& report);

// One frame of inputChannels values in; the encoding in block.output. The collector, when given, receives a
// copy of every layer's gated activations (one list per layer).
void dnnf0RunWaveNetBlock(const float* input, DnnF0WaveNetBlock& block,
                          std::vector<std::vector<std::vector<float>>>* collector = nullptr);

}  // namespace kestrane::signal
