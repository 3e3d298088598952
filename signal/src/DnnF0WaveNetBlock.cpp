#include "kestrane/signal/DnnF0WaveNetBlock.hpp"

#include "kestrane/signal/DnnF0LayerWeights.hpp"
#include "kestrane/signal/DnnF0Layers.hpp"

#include "kestrane/neural/CausalConvolution.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::signal {

namespace {

std::string configurationProblem(const DnnF0BlockConfig& c) {
    const auto inRange = [](int value, int low, int high) { return value >= low && value <= high; };
    if (!inRange(c.inputChannels, 1, dnnf0LargestChannels) || !inRange(c.residualChannels, 1, dnnf0LargestChannels) ||
        !inRange(c.skipChannels, 1, dnnf0LargestChannels) ||
        !inRange(c.conditioningChannels, 0, dnnf0LargestChannels) ||
        !inRange(c.stateChannels, 0, dnnf0LargestChannels)) {
        return "channel counts must lie between 1 and " + std::to_string(dnnf0LargestChannels);
    }
    if (!inRange(c.layerCount, 0, dnnf0LargestLayerCount)) {
        return "at most " + std::to_string(dnnf0LargestLayerCount) + " layers";
    }
    if (!inRange(c.kernelSize, 2, 64) || !inRange(c.initialKernelSize, 1, 64)) {
        return "gated layers need 2 to 64 taps and the initial layer 1 to 64";
    }
    if (!inRange(c.dilationCycle, 1, 16))
        return "the dilation cycle must be 1 to 16 layers";
    if (c.oneHotSize < 0)
        return "the one-hot size must not be negative";
    if (c.oneHotSize > 1 && c.initialKernelSize != 1)
        return "one-hot input needs a dense initial layer";
    return {};
}

// Loads one layer into vectors sized for it; a refusal is recorded once and ends the build.
bool loadBlockLayer(std::span<const std::byte> blob, const std::string& name, std::vector<float>& weights,
                    std::vector<float>& biases, int inputCount, int outputCount, DnnF0LoadReport& report) {
    const DnnF0LayerLoad result = dnnf0LoadLayer(blob, name, weights, biases, inputCount, outputCount);
    if (result.status == DnnF0LayerLoad::refused) {
        report.refusal = result.message;
        return false;
    }
    if (result.status == DnnF0LayerLoad::notFound)
        report.warnings.push_back(result.message);
    return true;
}

const float* dataOrNull(const std::vector<float>& values) { return values.empty() ? nullptr : values.data(); }

// A gate far below zero is shut exactly rather than left at e^-40.
float sigmoidGate(float s) { return s < -40.0f ? 0.0f : 1.0f / (1.0f + std::exp(-s)); }

}  // namespace

std::unique_ptr<DnnF0WaveNetBlock> dnnf0BuildWaveNetBlock(const DnnF0BlockConfig& config,
                                                          std::span<const std::byte> blob, DnnF0LoadReport& report) {
    if (const std::string problem = configurationProblem(config); !problem.empty()) {
        report.refusal = "WaveNet block " + config.namePrefix + ": " + problem;
        return nullptr;
    }
    auto block = std::make_unique<DnnF0WaveNetBlock>();
    block->config = config;
    const int residual = config.residualChannels, skip = config.skipChannels, taps = config.kernelSize;
    const std::string& prefix = config.namePrefix;
    for (auto* work :
         {&block->residual, &block->tanhBranch, &block->sigmoidBranch, &block->gated, &block->nextResidual}) {
        work->assign(residual, 0.0f);
    }
    block->output.assign(skip, 0.0f);

    if (!loadBlockLayer(blob, prefix + "_initial_causal_conv", block->initialWeights, block->initialBiases,
                        std::max(1, config.oneHotSize) * config.inputChannels * config.initialKernelSize, residual,
                        report)) {
        return nullptr;
    }
    if (config.initialKernelSize >= 2)
        block->initialHistory.assign((config.initialKernelSize - 1) * config.inputChannels, 0.0f);

    block->layers.resize(config.layerCount);
    int dilation = 1;
    for (int i = 0; i < config.layerCount; ++i) {
        DnnF0WaveNetLayer& layer = block->layers[i];
        const std::string name = prefix + "_l" + std::to_string(i);
        layer.dilation = dilation;
        bool ok = loadBlockLayer(blob, name + "_res_tanh", layer.resTanhWeights, layer.resTanhBiases, residual * taps,
                                 residual, report) &&
                  (config.conditioningChannels == 0 ||
                   loadBlockLayer(blob, name + "_cond_tanh", layer.condTanhWeights, layer.condTanhBiases,
                                  config.conditioningChannels, residual, report)) &&
                  (config.stateChannels == 0 ||
                   loadBlockLayer(blob, name + "_state_wn_tanh", layer.stateTanhWeights, layer.stateTanhBiases,
                                  config.stateChannels, residual, report)) &&
                  loadBlockLayer(blob, name + "_res_sigmoid", layer.resSigmoidWeights, layer.resSigmoidBiases,
                                 residual * taps, residual, report) &&
                  (config.conditioningChannels == 0 ||
                   loadBlockLayer(blob, name + "_cond_sigmoid", layer.condSigmoidWeights, layer.condSigmoidBiases,
                                  config.conditioningChannels, residual, report)) &&
                  (config.stateChannels == 0 ||
                   loadBlockLayer(blob, name + "_state_wn_sigmoid", layer.stateSigmoidWeights, layer.stateSigmoidBiases,
                                  config.stateChannels, residual, report)) &&
                  (i < config.firstSkipLayer ||
                   loadBlockLayer(blob, name + "_skip", layer.skipWeights, layer.skipBiases, residual, skip, report)) &&
                  (!config.residual1x1 || i == config.layerCount - 1 ||
                   loadBlockLayer(blob, name + "_res_1x1", layer.res1x1Weights, layer.res1x1Biases, residual, residual,
                                  report));
        if (!ok)
            return nullptr;
        layer.history.assign(static_cast<std::size_t>(taps - 1) * dilation * residual, 0.0f);
        layer.skipOut.assign(skip, 0.0f);
        dilation = (i + 1) % config.dilationCycle == 0 ? 1 : dilation * 2;
    }

    // Layer i's skip output waits for the frames the layers after it lag behind, so every contribution
    // refers to the same input frame.
    int lag = 0;
    for (int i = config.layerCount - 1; i >= 0; --i) {
        DnnF0WaveNetLayer& layer = block->layers[i];
        layer.skipDelay.assign(static_cast<std::size_t>(lag) * skip, 0.0f);
        if (lag > 0)
            layer.skipDelayed.assign(skip, 0.0f);
        lag += (taps - 1) * layer.dilation;
    }

    block->skipSumBiases.assign(skip, 0.0f);
    const DnnF0LayerLoad sumBiases = dnnf0LoadBiases(blob, prefix + "_skip_biases", block->skipSumBiases);
    if (sumBiases.status == DnnF0LayerLoad::refused) {
        report.refusal = sumBiases.message;
        return nullptr;
    }
    if (sumBiases.status == DnnF0LayerLoad::notFound)
        report.warnings.push_back(sumBiases.message);
    block->contributions.reserve(config.layerCount);
    return block;
}

void dnnf0RunWaveNetBlock(const float* input, DnnF0WaveNetBlock& block,
                          std::vector<std::vector<std::vector<float>>>* collector) {
    const DnnF0BlockConfig& c = block.config;
    const int residual = c.residualChannels, skip = c.skipChannels;
    if (c.initialKernelSize == 1) {
        DnnF0DenseOptions options;
        options.oneHotSize = c.oneHotSize > 1 ? c.oneHotSize : 0;
        dnnf0Dense(input, block.residual.data(), block.initialWeights.data(), dataOrNull(block.initialBiases),
                   c.inputChannels, residual, options);
    } else {
        ai::layers::nnDilatedCausalConv(input, block.initialHistory.data(), block.initialHistoryPos,
                                        static_cast<int>(block.initialHistory.size()), block.residual.data(),
                                        {c.initialKernelSize, 1, c.inputChannels, residual},
                                        block.initialWeights.data(), dataOrNull(block.initialBiases));
    }
    if (c.tanhAfterInitial) {
        for (float& v : block.residual)
            v = std::tanh(v);
    }
    if (!block.initialHistory.empty()) {
        std::copy_n(input, c.inputChannels, block.initialHistory.begin() + block.initialHistoryPos);
        block.initialHistoryPos =
            (block.initialHistoryPos + c.inputChannels) % static_cast<int>(block.initialHistory.size());
    }

    if (collector != nullptr)
        collector->resize(block.layers.size());
    for (std::size_t i = 0; i < block.layers.size(); ++i) {
        DnnF0WaveNetLayer& layer = block.layers[i];
        const int historyLength = static_cast<int>(layer.history.size());
        const ai::layers::CausalConvTaps taps{c.kernelSize, layer.dilation, residual, residual};
        ai::layers::nnDilatedCausalConv(block.residual.data(), layer.history.data(), layer.historyPos, historyLength,
                                        block.tanhBranch.data(), taps, layer.resTanhWeights.data(),
                                        dataOrNull(layer.resTanhBiases));
        ai::layers::nnDilatedCausalConv(block.residual.data(), layer.history.data(), layer.historyPos, historyLength,
                                        block.sigmoidBranch.data(), taps, layer.resSigmoidWeights.data(),
                                        dataOrNull(layer.resSigmoidBiases));
        for (int k = 0; k < residual; ++k)
            block.gated[k] = std::tanh(block.tanhBranch[k]) * sigmoidGate(block.sigmoidBranch[k]);
        if (collector != nullptr)
            (*collector)[i].push_back(block.gated);
        if (static_cast<int>(i) >= c.firstSkipLayer) {
            dnnf0Dense(block.gated.data(), layer.skipOut.data(), layer.skipWeights.data(), dataOrNull(layer.skipBiases),
                       residual, skip);
        }
        // The residual path adds the layer input from (kernelSize - 1) × dilation frames ago: the oldest in the ring.
        const float* oldest = layer.history.data() + layer.historyPos;
        for (int k = 0; k < residual; ++k)
            block.nextResidual[k] = (oldest[k] + block.gated[k]) * 0.70710677f;
        std::copy(block.residual.begin(), block.residual.end(), layer.history.begin() + layer.historyPos);
        layer.historyPos = (layer.historyPos + residual) % historyLength;
        std::swap(block.residual, block.nextResidual);
    }

    block.contributions.clear();
    for (std::size_t i = static_cast<std::size_t>(std::max(c.firstSkipLayer, 0)); i < block.layers.size(); ++i) {
        DnnF0WaveNetLayer& layer = block.layers[i];
        if (layer.skipDelay.empty()) {
            block.contributions.push_back(layer.skipOut.data());
            continue;
        }
        // The oldest entry leaves for the sum before this frame's takes its place: a line of D frames
        // delays by D frames.
        float* slot = layer.skipDelay.data() + layer.skipDelayPos;
        std::copy(slot, slot + skip, layer.skipDelayed.begin());
        std::copy(layer.skipOut.begin(), layer.skipOut.end(), slot);
        layer.skipDelayPos = (layer.skipDelayPos + skip) % static_cast<int>(layer.skipDelay.size());
        block.contributions.push_back(layer.skipDelayed.data());
    }
    const int contributing = static_cast<int>(block.contributions.size());
    ai::layers::nnSumBuffers(block.contributions.data(), block.output.data(), contributing, skip);
    // With no contributing layer the output is the skip biases alone.
    if (c.averageSkips && contributing > 0) {
        for (float& v : block.output)
            v /= static_cast<float>(contributing);
    }
    // A stored skip-bias tensor of the wrong rank leaves none.
    for (std::size_t k = 0; k < block.skipSumBiases.size(); ++k)
        block.output[k] += block.skipSumBiases[k];
}

}  // namespace kestrane::signal
