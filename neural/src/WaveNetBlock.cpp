/*
 * Computes a stack of gated, dilated convolutions one time step at a time, after loading its
 * matrices by name. Building validates the sizes, loads, allocates rings and work buffers, and
 * lays the dense matrices out in the order a step reads them. In a step the initial layer feeds
 * the first gated layer; each gate's tanh and sigmoid halves are multiplied into a value that
 * feeds the skip output and the residual, which becomes the next layer's input. The skips are
 * combined last. Rings carry the past between steps, so a block serves one sequence, in order, and
 * its layers share work buffers and must run in turn.
 */
#include "kestrane/neural/WaveNetBlock.hpp"

#include "kestrane/neural/Activations.hpp"
#include "kestrane/neural/CausalConvolution.hpp"
#include "kestrane/neural/DenseLayers.hpp"
#include "kestrane/neural/Kernels.hpp"
#include "kestrane/neural/WeightStream.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace kestrane::ai::layers {
namespace {

constexpr float residualScale = 0.70710677f;  // √½ in single precision
constexpr int largestChannels = 8192;
constexpr int largestLayers = 64;
constexpr int largestKernel = 65;
constexpr int largestCycle = 16;

void requireWithin(const char* what, int value, int low, int high) {
    if (value < low || value > high)
        throw std::invalid_argument(std::string("WaveNet block: ") + what + " is " + std::to_string(value) +
                                    ", allowed " + std::to_string(low) + " to " + std::to_string(high));
}

// Runs before anything is sized. The limits keep the int products in build() in range: the largest
// row count, 8192 channels × 65536 levels, is 536870912. numLayers is tested ahead of
// firstSkipLayer because it sets that one's upper limit.
void validate(const WaveNetBlockConfig& c) {
    requireWithin("inChannels", c.inChannels, 0, largestChannels);
    requireWithin("condChannels", c.condChannels, 0, largestChannels);
    requireWithin("stateChannels", c.stateChannels, 0, largestChannels);
    requireWithin("speakerChannels", c.speakerChannels, 0, largestChannels);
    requireWithin("residualChannels", c.residualChannels, 1, largestChannels);
    requireWithin("skipChannels", c.skipChannels, 1, largestChannels);
    requireWithin("numLayers", c.numLayers, 1, largestLayers);
    requireWithin("firstSkipLayer", c.firstSkipLayer, 0, c.numLayers - 1);
    requireWithin("kernelSize", c.kernelSize, 2, largestKernel);
    requireWithin("initialKernelSize", c.initialKernelSize, 1, largestKernel);
    requireWithin("dilationCycle", c.dilationCycle, 1, largestCycle);
    requireWithin("oneHotLevels", c.oneHotLevels, 0, 65536);
    // The one-hot path in runInitialLayer exists only for a kernel of one; a longer kernel would
    // go to the plain convolution.
    if (c.oneHotLevels > 1 && c.initialKernelSize != 1)
        throw std::invalid_argument("WaveNet block: a one-hot input needs a dense initial layer (initialKernelSize 1)");
}

// Prefix "net", layer 3 and suffix "_skip" give "net_l3_skip", which must match the name stored in
// the container exactly.
std::string layerName(const std::string& prefix, int layer, const char* suffix) {
    char index[16];
    std::snprintf(index, sizeof index, "_l%d", layer);
    return prefix + index + suffix;
}

// How each matrix is loaded: the plain block takes every matrix as arrays (no bias stays none); the
// speaker-conditioned block follows how its files store each kind of matrix.
struct LoadForms {
    bool speakerConditioned;
    bool sparse;

    // packable is turned off for tables read by row number: packing moves the values, and row · r
    // would no longer find a row.
    LoadRequest request(int rows, int cols, bool vectors, bool transpose = true, bool packable = true) const {
        LoadRequest r =
            vectors && speakerConditioned ? LoadRequest::vectors(rows, cols) : LoadRequest::arrays(rows, cols);
        r.transpose = transpose;
        r.sparse = sparse && packable;
        return r;
    }
};

// The conditioning and state products of every layer, in the order a step makes them before its first
// layer: visit(matrix, its sum, its input, the input's size).
template <class Visit>
void forEachSharedInputProduct(WaveNetBlock& block, const float* cond, const float* state, Visit&& visit) {
    // One walk serves both layOutWeights and runSharedInputProducts, so storage order and reading
    // order cannot drift apart. visit is called even for a channel count of 0, and the visitor has
    // to deal with that.
    const WaveNetBlockConfig& c = block.config;
    for (WaveNetLayer& layer : block.layers) {
        visit(layer.condTanh, layer.condTanhSum, cond, c.condChannels);
        visit(layer.stateTanh, layer.stateTanhSum, state, c.stateChannels);
        visit(layer.condSigmoid, layer.condSigmoidSum, cond, c.condChannels);
        visit(layer.stateSigmoid, layer.stateSigmoidSum, state, c.stateChannels);
    }
}

// The block's dense matrices go into its weight stream in the order a step reads them.
void layOutWeights(WaveNetBlock& block) {
    const WaveNetBlockConfig& c = block.config;
    const int r = c.residualChannels;
    WeightStream& stream = block.weightStream;
    forEachSharedInputProduct(
        block, nullptr, nullptr,
        [&](LayerTensors& matrix, std::vector<float>&, const float*, int inputs) { stream.add(matrix, 1, r, inputs); });
    // A one-hot initial matrix stays out of the stream, since runInitialLayer reads it from its
    // own weights array.
    if (c.oneHotLevels < 2)
        stream.add(block.initial, c.initialKernelSize, r, c.inChannels);
    // Follows the order in which gateLayer and the projection after it use the matrices; if the
    // step is reordered, this loop has to follow.
    for (WaveNetLayer& layer : block.layers) {
        stream.add(layer.resTanh, c.kernelSize, r, r);
        stream.add(layer.resSigmoid, c.kernelSize, r, r);
        stream.add(layer.skip, 1, c.skipChannels, r);
        stream.add(layer.res1x1, 1, r, r);
    }
    stream.layOut();
}

std::unique_ptr<WaveNetBlock> build(const WaveNetBlockConfig& config, LayerWeightsContainer& container,
                                    LoadReport& report, const LoadForms& forms) {
    validate(config);
    auto block = std::make_unique<WaveNetBlock>();
    block->config = config;
    const WaveNetBlockConfig& c = block->config;
    const int r = c.residualChannels, s = c.skipChannels;
    // Fewer than 2 levels means plain numeric input, and the factor 1 leaves the row count at
    // kernel × channels. With 256 levels and one channel the initial matrix has 256 rows.
    const int levels = c.oneHotLevels >= 2 ? c.oneHotLevels : 1;
    for (auto* work : {&block->layerInput, &block->tanhGate, &block->sigmoidGate, &block->gated, &block->residualOut,
                       &block->projection})
        work->assign(r, 0.0f);
    block->skipSum.assign(s, 0.0f);

    loadLayer(container, c.name + "_initial_causal_conv",
              forms.request(c.initialKernelSize * c.inChannels * levels, r, true), block->initial, report);
    if (c.initialKernelSize >= 2)
        block->initialHistory.assign(static_cast<std::size_t>(c.initialKernelSize - 1) * c.inChannels, 0.0f);

    block->layers.resize(c.numLayers);
    int dilation = 1;
    for (int j = 0; j < c.numLayers; ++j) {
        WaveNetLayer& layer = block->layers[j];
        layer.dilation = dilation;
        auto load = [&](const char* suffix, const LoadRequest& request, LayerTensors& out) {
            return loadLayer(container, layerName(c.name, j, suffix), request, out, report);
        };
        struct Half {
            const char* res;
            const char* cond;
            const char* speaker;
            const char* state;
            LayerTensors *resOut, *condOut, *speakerOut, *stateOut;
        };
        // Both gate halves load through one loop over this table, so a change to a request reaches
        // the tanh and the sigmoid side alike.
        const Half halves[] = {
            {"_res_tanh", "_cond_tanh", "_spkemb_tanh", "_state_wn_tanh", &layer.resTanh, &layer.condTanh,
             &layer.speakerTanh, &layer.stateTanh},
            {"_res_sigmoid", "_cond_sigmoid", "_spkemb_sigmoid", "_state_wn_sigmoid", &layer.resSigmoid,
             &layer.condSigmoid, &layer.speakerSigmoid, &layer.stateSigmoid},
        };
        for (const Half& half : halves) {
            load(half.res, forms.request(r * c.kernelSize, r, true), *half.resOut);
            if (c.condChannels > 0)
                load(half.cond, forms.request(c.condChannels, r, false), *half.condOut);
            if (c.speakerChannels > 0) {
                // A speaker table is one row of r values per speaker, as stored; a selection copies a row.
                const LoadStatus status =
                    load(half.speaker, forms.request(c.speakerChannels, r, false, false, false), *half.speakerOut);
                // Selecting a speaker copies weights only, so a bias would be lost without notice.
                // The entry made here becomes an exception at the end of build().
                if (status == LoadStatus::loaded && !half.speakerOut->bias.empty())
                    report.refused.push_back("ERROR: layer " + layerName(c.name, j, half.speaker) +
                                             " refused: spk_emb in WN should not have bias");
            }
            if (c.stateChannels > 0)
                load(half.state, forms.request(c.stateChannels, r, true), *half.stateOut);
        }
        // gateLayer makes the same test before it uses the skip matrix; the two have to agree.
        if (j >= c.firstSkipLayer)
            load("_skip", forms.request(r, s, false), layer.skip);
        // Nothing reads the last layer's residual, so no projection is loaded for it.
        // runWaveNetBlock repeats this condition.
        if (c.hasResidual1x1 && j < c.numLayers - 1)
            load("_res_1x1", forms.request(r, r, true), layer.res1x1);
        for (auto [sum, inputs] :
             {std::pair{&layer.condTanhSum, c.condChannels}, std::pair{&layer.condSigmoidSum, c.condChannels},
              std::pair{&layer.stateTanhSum, c.stateChannels}, std::pair{&layer.stateSigmoidSum, c.stateChannels}})
            sum->assign(inputs > 0 ? r : 0, 0.0f);
        // Holds the past inputs the convolution reaches back to, without the present one: kernel
        // 3, dilation 4 and 64 channels need 8 frames, or 512 floats. The cast comes first so that
        // the product is formed in size_t.
        layer.history.assign(static_cast<std::size_t>(c.kernelSize - 1) * dilation * r, 0.0f);
        layer.skipOut.assign(s, 0.0f);
        if (c.speakerChannels > 0) {
            // Zero until selectWaveNetSpeaker fills them, so a block with no speaker selected runs
            // without a speaker term.
            layer.speakerTanhBias.assign(r, 0.0f);
            layer.speakerSigmoidBias.assign(r, 0.0f);
        }
        // Doubles from layer to layer and starts again after a cycle: dilationCycle 3 gives 1, 2,
        // 4, 1, 2, 4. The longest cycle, 16, reaches 32768.
        dilation = (j + 1) % c.dilationCycle == 0 ? 1 : dilation * 2;
    }

    LayerTensors skipBiases;
    loadLayer(container, c.name + "_skip_biases", LoadRequest::biasOnly(s), skipBiases, report);
    block->skipBiases = std::move(skipBiases.bias);

    // The centred form's delay lines: layer j holds 1 + Σ m over the later layers frames.
    int later = 0;
    // Goes backwards so that later already holds the sum for the layers after j. Kernel 3 with
    // dilations 1, 2, 4 gives m = 1, 2, 4 and delay lines of 7, 5 and 1 frames for layers 0, 1 and
    // 2.
    for (int j = c.numLayers - 1; j >= 0; --j) {
        WaveNetLayer& layer = block->layers[j];
        layer.skipDelay.assign(static_cast<std::size_t>(later + 1) * s, 0.0f);
        later += (c.kernelSize - 1) * layer.dilation / 2;
    }
    block->contributions.assign(c.numLayers - c.firstSkipLayer, nullptr);
    // Comes after the last load, so the report holds the refusals of the whole block, and before
    // the layout, so zeroed matrices do not enter the stream. Missing layers do not throw here;
    // their arrays stay zero.
    report.throwIfRefused();
    layOutWeights(*block);
    return block;
}

void addBias(const LayerTensors& matrix, int outputs, float* output) {
    if (const float* bias = matrix.biasOrNull()) {
        for (int o = 0; o < outputs; ++o)
            output[o] += bias[o];
    }
}

// The matrix times the input, added to the output when asked, then its bias (unless left out).
void product(const LayerTensors& matrix, const float* input, int inputs, int outputs, float* output, bool accumulate,
             bool withBias = true) {
    // A matrix with an interleaved form goes to the kernel that takes no bias, so the bias is
    // added afterwards. Others, packed ones among them, go through nnConv1dOneHot, which gets the
    // bias as an argument.
    if (matrix.interleaved != nullptr) {
        activeKernels().interleavedMatrixVector(matrix.interleaved, outputs, inputs, input, output, accumulate);
        if (withBias)
            addBias(matrix, outputs, output);
        return;
    }
    Conv1dOneHotOptions options;
    options.accumulate = accumulate;
    options.gapTable = matrix.sparse() ? matrix.gaps.data() : nullptr;
    options.nnz = matrix.nnz;
    nnConv1dOneHot(input, output, matrix.weights.data(), withBias ? matrix.biasOrNull() : nullptr, inputs, outputs,
                   options);
}

// The conditioning and the state are the same for every layer of a step: their products are made first, one
// run over their weights that waits on no layer, and each gate adds its sum where it would have made it.
void runSharedInputProducts(const float* cond, const float* state, WaveNetBlock& block) {
    const int r = block.config.residualChannels;
    forEachSharedInputProduct(block, cond, state,
                              [&](LayerTensors& matrix, std::vector<float>& sum, const float* input, int inputs) {
                                  // The bias is left out here and added in addSum. That keeps the
                                  // order of the float additions: (out + sum) + bias can round
                                  // differently from out + (sum + bias).
                                  if (inputs > 0)
                                      product(matrix, input, inputs, r, sum.data(), false, false);
                              });
}

// out + sum, as a product accumulated into out gives it, then the matrix's bias.
void addSum(const LayerTensors& matrix, const std::vector<float>& sum, int outputs, float* out) {
    for (int k = 0; k < outputs; ++k)
        out[k] += sum[k];
    addBias(matrix, outputs, out);
}

// Takes the present input apart from the ring of past ones, so the input must be appended only
// after this call. shape is passed by value, so setting interleaved does not reach the caller.
void convolve(const LayerTensors& matrix, const float* input, const std::vector<float>& ring, int position,
              CausalConvTaps shape, float* output) {
    shape.interleaved = matrix.interleaved != nullptr;
    nnCausalConv1d(input, ring.data(), position, static_cast<int>(ring.size()), output, shape,
                   shape.interleaved ? matrix.interleaved : matrix.weights.data(), matrix.biasOrNull(),
                   matrix.sparse() ? matrix.gaps.data() : nullptr, matrix.nnz);
}

// Picks a dense product, a one-hot product or a causal convolution, and leaves the result in
// layerInput, where layer 0 expects it.
void runInitialLayer(const float* input, WaveNetBlock& block) {
    const WaveNetBlockConfig& c = block.config;
    if (c.initialKernelSize == 1 && c.oneHotLevels < 2) {
        product(block.initial, input, c.inChannels, c.residualChannels, block.layerInput.data(), false);
    } else if (c.initialKernelSize == 1) {
        Conv1dOneHotOptions options;
        options.gapTable = block.initial.sparse() ? block.initial.gaps.data() : nullptr;
        options.nnz = block.initial.nnz;
        options.levels = c.oneHotLevels;
        nnConv1dOneHot(input, block.layerInput.data(), block.initial.weights.data(), block.initial.biasOrNull(),
                       c.inChannels, c.residualChannels, options);
    } else {
        convolve(block.initial, input, block.initialHistory, block.initialHistoryPos,
                 {c.initialKernelSize, 1, c.inChannels, c.residualChannels}, block.layerInput.data());
    }
    if (c.tanhAfterInitialConv)
        nnTanhInPlace(block.layerInput.data(), c.residualChannels);
    appendToRing(input, c.inChannels, block.initialHistory.data(), static_cast<int>(block.initialHistory.size()),
                 block.initialHistoryPos);
}

// One gate half: the dilated convolution of the layer input, then the conditioning, speaker and state terms
// (the conditioning's and the state's products made before the first layer).
void gateHalf(const WaveNetBlock& block, const WaveNetLayer& layer, const LayerTensors& res, const LayerTensors& cond,
              const std::vector<float>& condSum, const std::vector<float>& speakerBias, const LayerTensors& state,
              const std::vector<float>& stateSum, float* out) {
    const WaveNetBlockConfig& c = block.config;
    const int r = c.residualChannels;
    // Has to come first, because it writes out and the terms below add to it. The conditioning and
    // state sums are only read here, so they must have been made earlier in the step.
    convolve(res, block.layerInput.data(), layer.history, layer.historyPos, {c.kernelSize, layer.dilation, r, r}, out);
    if (c.condChannels > 0)
        addSum(cond, condSum, r, out);
    if (c.speakerChannels > 0) {
        for (int k = 0; k < r; ++k)
            out[k] += speakerBias[k];
    }
    if (c.stateChannels > 0)
        addSum(state, stateSum, r, out);
}

// Works from block.layerInput, which must still be this layer's input, and leaves the product of
// the two halves in block.gated for the skip and the residual. The next layer overwrites the gate
// buffers; skipOut belongs to the layer itself, because it is read after the loop over the layers.
void gateLayer(WaveNetBlock& block, WaveNetLayer& layer, int j) {
    const WaveNetBlockConfig& c = block.config;
    const int r = c.residualChannels;
    gateHalf(block, layer, layer.resTanh, layer.condTanh, layer.condTanhSum, layer.speakerTanhBias, layer.stateTanh,
             layer.stateTanhSum, block.tanhGate.data());
    nnTanhInPlace(block.tanhGate.data(), r);
    gateHalf(block, layer, layer.resSigmoid, layer.condSigmoid, layer.condSigmoidSum, layer.speakerSigmoidBias,
             layer.stateSigmoid, layer.stateSigmoidSum, block.sigmoidGate.data());
    nnSigmoidInPlace(block.sigmoidGate.data(), r);
    for (int k = 0; k < r; ++k)
        block.gated[k] = block.tanhGate[k] * block.sigmoidGate[k];
    if (j >= c.firstSkipLayer)
        product(layer.skip, block.gated.data(), r, c.skipChannels, layer.skipOut.data(), false);
}

// Appends this step's input to the layer's history and makes the residual the next layer's input.
void advanceLayer(WaveNetBlock& block, WaveNetLayer& layer) {
    // The append must precede the swap, after which layerInput holds the residual. Swapping
    // exchanges the buffers without copying; the old input left in residualOut is free to be
    // overwritten.
    appendToRing(block.layerInput.data(), block.config.residualChannels, layer.history.data(),
                 static_cast<int>(layer.history.size()), layer.historyPos);
    block.layerInput.swap(block.residualOut);
}

void finishSkipSum(WaveNetBlock& block, int contributionCount) {
    const WaveNetBlockConfig& c = block.config;
    nnSumBuffers(block.contributions.data(), block.skipSum.data(), contributionCount, c.skipChannels);
    // Scaling comes before the biases, so averaging leaves them whole: skips 1 and 3 with bias 0.5
    // give 2.5, not 2.25.
    if (c.averageSkips && contributionCount > 1) {
        const float scale = 1.0f / static_cast<float>(contributionCount);
        for (float& v : block.skipSum)
            v *= scale;
    }
    if (!block.skipBiases.empty()) {
        for (int k = 0; k < c.skipChannels; ++k)
            block.skipSum[k] = block.skipBiases[k] + block.skipSum[k];
    }
}

}  // namespace

std::unique_ptr<WaveNetBlock> createWaveNetBlock(const WaveNetBlockParams& params, LayerWeightsContainer& container,
                                                 LoadReport& report) {
    // Only the shared base part is copied from params; fields that the derived config adds keep
    // their defaults.
    WaveNetBlockConfig plain;
    static_cast<WaveNetBlockParams&>(plain) = params;
    return build(plain, container, report, {false, false});
}

std::unique_ptr<WaveNetBlock> createSpeakerWaveNetBlock(const WaveNetBlockConfig& config,
                                                        LayerWeightsContainer& container, LoadReport& report) {
    return build(config, container, report, {true, config.sparseWeights});
}

// Copies one row of each layer's two speaker tables into the vectors gateHalf adds, so a step does
// no lookup and the choice lasts until the next call. The rings are not reset: a change in
// mid-sequence carries on from the same past.
void selectWaveNetSpeaker(int speaker, WaveNetBlock& block) {
    const WaveNetBlockConfig& c = block.config;
    if (c.speakerChannels <= 0)
        return;
    // Numbers out of range take the nearest row: with 10 speakers, 12 selects row 9 and −1 selects
    // row 0.
    const int s = std::clamp(speaker, 0, c.speakerChannels - 1);
    const std::size_t r = static_cast<std::size_t>(c.residualChannels);
    for (WaveNetLayer& layer : block.layers) {
        const auto tanhRow = layer.speakerTanh.weights.begin() + s * r;
        const auto sigmoidRow = layer.speakerSigmoid.weights.begin() + s * r;
        std::copy(tanhRow, tanhRow + r, layer.speakerTanhBias.begin());
        std::copy(sigmoidRow, sigmoidRow + r, layer.speakerSigmoidBias.begin());
    }
}

// Advances the block by one step and leaves the result in block.skipSum. cond and state are read
// only where their channel counts are above 0. The shared products must come before the layer
// loop, since the gates add their sums.
void runWaveNetBlock(const float* input, const float* cond, const float* state, WaveNetBlock& block) {
    const WaveNetBlockConfig& c = block.config;
    const int r = c.residualChannels;
    runSharedInputProducts(cond, state, block);
    runInitialLayer(input, block);
    for (int j = 0; j < c.numLayers; ++j) {
        WaveNetLayer& layer = block.layers[j];
        gateLayer(block, layer, j);
        // In the last layer of a block with projections neither branch below runs. The swap then
        // puts old contents into layerInput, but nothing reads them before runInitialLayer writes
        // it again at the next step.
        const bool projects = c.hasResidual1x1 && j < c.numLayers - 1;
        if (projects) {
            product(layer.res1x1, block.gated.data(), r, r, block.projection.data(), false);
            for (int k = 0; k < r; ++k) {
                // In the scaled form an input of 0.6 and a projection of 0.8 give 1.4 · 0.7071 ≈
                // 0.99. Both forms read layerInput, so they have to run before advanceLayer swaps
                // it away.
                block.residualOut[k] = c.tanhAfterResidual1x1
                                           ? std::tanh(std::tanh(block.projection[k]) + block.layerInput[k])
                                           : (block.layerInput[k] + block.projection[k]) * residualScale;
            }
        } else if (!c.hasResidual1x1) {
            for (int k = 0; k < r; ++k)
                block.residualOut[k] = (block.layerInput[k] + block.gated[k]) * residualScale;
        }
        advanceLayer(block, layer);
    }
    // With a single contributing layer its output already is the sum and the average, so a copy
    // and the biases are enough.
    if (c.firstSkipLayer == c.numLayers - 1) {
        block.skipSum = block.layers.back().skipOut;
        if (!block.skipBiases.empty()) {
            for (int k = 0; k < c.skipChannels; ++k)
                block.skipSum[k] = block.skipBiases[k] + block.skipSum[k];
        }
        return;
    }
    for (int j = c.firstSkipLayer; j < c.numLayers; ++j)
        block.contributions[j - c.firstSkipLayer] = block.layers[j].skipOut.data();
    finishSkipSum(block, c.numLayers - c.firstSkipLayer);
}

// Pairs a gate's output with the input from the middle of its kernel's reach instead of the newest
// one, so the result lags the input by centredLatency() steps. It takes no conditioning or state
// and makes no products for them.
void runWaveNetBlockCentered(const float* input, WaveNetBlock& block) {
    const WaveNetBlockConfig& c = block.config;
    const int r = c.residualChannels, s = c.skipChannels;
    runInitialLayer(input, block);
    for (int j = 0; j < c.numLayers; ++j) {
        WaveNetLayer& layer = block.layers[j];
        gateLayer(block, layer, j);
        // Half the kernel's reach in frames. Kernel 3 with dilation 4 has a ring of 8 frames and m
        // = 4; with the position at frame 2, the input from 4 steps ago is at (8 − 4 + 2) % 8 =
        // frame 6. Adding length keeps the dividend from going negative.
        const int m = (c.kernelSize - 1) * layer.dilation / 2;
        const int length = static_cast<int>(layer.history.size());
        // m is 0 for kernel 2 with dilation 1. The ring index would then land on the oldest stored
        // frame instead of the present input, so that case reads layerInput.
        const float* past =
            m == 0 ? block.layerInput.data() : layer.history.data() + (length - m * r + layer.historyPos) % length;
        for (int k = 0; k < r; ++k)
            block.residualOut[k] = (past[k] + block.gated[k]) * residualScale;
        advanceLayer(block, layer);
    }
    for (int j = c.firstSkipLayer; j < c.numLayers; ++j) {
        WaveNetLayer& layer = block.layers[j];
        // After the append the position marks the oldest frame, which lines the layers up. Kernel
        // 3 with dilations 1, 2, 4: the gates lag by 1, 3 and 7 steps, the delay lines add 6, 4
        // and 0, and the three skips meet at 7.
        appendToRing(layer.skipOut.data(), s, layer.skipDelay.data(), static_cast<int>(layer.skipDelay.size()),
                     layer.skipDelayPos);
        block.contributions[j - c.firstSkipLayer] = layer.skipDelay.data() + layer.skipDelayPos;
    }
    finishSkipSum(block, c.numLayers - c.firstSkipLayer);
}

// Adds the weights counted by the stream to those in the matrices' own arrays. Speaker tables are
// not in the sum.
std::size_t waveNetWeightCount(const WaveNetBlock& block) {
    std::size_t count = block.weightStream.weightCount() + block.initial.weights.size();
    for (const WaveNetLayer& layer : block.layers) {
        for (const LayerTensors* matrix : {&layer.resTanh, &layer.condTanh, &layer.stateTanh, &layer.resSigmoid,
                                           &layer.condSigmoid, &layer.stateSigmoid, &layer.skip, &layer.res1x1})
            count += matrix->weights.size();
    }
    return count;
}

// Sums the layers' half reaches in steps: kernel 3 with dilations 1, 2, 4 gives 1 + 2 + 4 = 7. The
// term must stay the same as m in runWaveNetBlockCentered and in the delay lines build() sizes.
int centredLatency(const WaveNetBlock& block) {
    int latency = 0;
    for (const WaveNetLayer& layer : block.layers)
        latency += (block.config.kernelSize - 1) * layer.dilation / 2;
    return latency;
}

}  // namespace kestrane::ai::layers
