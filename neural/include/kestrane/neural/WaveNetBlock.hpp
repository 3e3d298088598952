#pragma once

#include "kestrane/neural/LayerWeights.hpp"
#include "kestrane/neural/WeightStream.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kestrane::ai::layers {

// A stack of gated, dilated, causal convolutions run one frame per call: an initial layer maps the input
// frame to the residual channels, each gated layer convolves its input with its own past (dilation
// 2^(j mod cycle)), and the layers' skip outputs are summed into the result, `skipSum`. The
// speaker-conditioned form adds a per-speaker bias to both gate halves, sparse weights, a one-hot input
// and two optional tangent stages. Everything is made when the block is built; a step allocates nothing.
// The plain block's shape, as the Lumbra networks describe their blocks.
struct WaveNetBlockParams {
    int inChannels = 0;
    int condChannels = 0;       // 0: no conditioning input
    int stateChannels = 0;      // 0: no state input
    int initialKernelSize = 1;  // 1: the initial layer is dense
    int kernelSize = 2;
    int dilationCycle = 1;
    int numLayers = 1;
    int firstSkipLayer = 0;
    int residualChannels = 0;
    int skipChannels = 0;
    bool averageSkips = false;
    bool hasResidual1x1 = false;  // a 1×1 projection of the gated signal precedes the residual sum
    std::string name;             // prefix of every layer name
};

// The speaker-conditioned block's shape, as the DoZudu3 networks describe theirs: the plain shape and what
// the speaker form adds.
struct WaveNetBlockConfig : WaveNetBlockParams {
    int speakerChannels = 0;            // number of speakers; 0: no speaker tables
    bool tanhAfterResidual1x1 = false;  // residual = tanh(tanh(projection) + input), without the √½ factor
    bool tanhAfterInitialConv = false;
    bool sparseWeights = false;  // pack every matrix whose layer carries a mask
    int oneHotLevels = 0;        // > 1: the dense initial layer reads a one-hot encoding of that many levels
};

struct WaveNetLayer {
    int dilation = 1;
    LayerTensors resTanh, condTanh, speakerTanh, stateTanh;
    LayerTensors resSigmoid, condSigmoid, speakerSigmoid, stateSigmoid;
    LayerTensors skip, res1x1;
    std::vector<float> speakerTanhBias, speakerSigmoidBias;  // the selected speaker's rows of the tables
    // This step's conditioning and state products, without their biases (empty without that input).
    std::vector<float> condTanhSum, condSigmoidSum, stateTanhSum, stateSigmoidSum;
    std::vector<float> history;                              // the last (kernelSize − 1)·dilation layer inputs
    int historyPos = 0;
    std::vector<float> skipOut;
    std::vector<float> skipDelay;  // the centred form's delay line of skip outputs
    int skipDelayPos = 0;
};

struct WaveNetBlock {
    WaveNetBlockConfig config;
    LayerTensors initial;
    std::vector<float> initialHistory;
    int initialHistoryPos = 0;
    std::vector<WaveNetLayer> layers;
    std::vector<float> skipBiases;  // empty: none
    std::vector<float> layerInput, tanhGate, sigmoidGate, gated, residualOut, projection;
    std::vector<float> skipSum;  // the result of the last step
    std::vector<const float*> contributions;
    WeightStream weightStream;  // the dense matrices' weights, which their `interleaved` point into
};

// The plain block: weights as stored (arrays), a tensor that does not fit refuses the block. Throws
// LayerWeightsError for a refused layer and std::invalid_argument for a configuration outside the limits;
// missing layers stay zero and are listed in the report.
std::unique_ptr<WaveNetBlock> createWaveNetBlock(const WaveNetBlockParams& params, LayerWeightsContainer& container,
                                                 LoadReport& report);
// The speaker-conditioned block: transposition per matrix as its files store them, optional sparse
// packing, speaker tables of one row per speaker (which must carry no bias).
std::unique_ptr<WaveNetBlock> createSpeakerWaveNetBlock(const WaveNetBlockConfig& config,
                                                        LayerWeightsContainer& container, LoadReport& report);

// Sets every layer's speaker biases to the speaker's rows; an index outside the tables is clamped to them.
void selectWaveNetSpeaker(int speaker, WaveNetBlock& block);

// One causal step: input holds inChannels values, cond condChannels and state stateChannels (each may be
// null when its count is 0).
void runWaveNetBlock(const float* input, const float* cond, const float* state, WaveNetBlock& block);
// One step of the centred form: each layer's residual input is its input of m = (kernelSize − 1)·dilation / 2
// steps ago and its skip output is delayed to line up with the last layer's; the latency is Σ m frames.
void runWaveNetBlockCentered(const float* input, WaveNetBlock& block);

// The weights a step multiplies, each once: the dense ones in the stream and those kept as they are (the
// speaker tables, of which a step reads a selected row only, left out).
std::size_t waveNetWeightCount(const WaveNetBlock& block);

// Σ over the layers of ((kernelSize − 1)·dilation) / 2: the centred form's latency in frames.
int centredLatency(const WaveNetBlock& block);

}  // namespace kestrane::ai::layers
