/*
 * Turns the audio window and the delayed pitch values into the encodings that condition the
 * decoder. The mel node writes context.melFrame, and the mel encoder scales that frame, runs it
 * through a WaveNet block and two dense layers, and leaves the result in context.melEncoding. The
 * F0 encoder is a short convolution over recent hops, used for either the pitch or its confidence.
 * The nodes exchange data through the context alone, so the mel spectrum has to be computed before
 * its encoder runs.
 */
#include "kestrane/ai/lumbra/LumbraEncoderNodes.hpp"

#include "kestrane/neural/Activations.hpp"
#include "kestrane/neural/AiNames.hpp"
#include "kestrane/neural/DenseLayers.hpp"
#include "kestrane/signal/MelFilterbanks.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai {
namespace {

constexpr int melEncoderWidth = 150;

void dense(const layers::LayerTensors& layer, const float* input, float* output, int inputs, int outputs) {
    layers::nnDenseOneHot(input, output, layer.weights.data(), layer.biasOrNull(), inputs, outputs, false, 0);
}

}  // namespace

LumbraNodeCalculateMelSpec::LumbraNodeCalculateMelSpec(const LumbraContext& context)
    : LumbraNode(std::string(names::lumbra::melSpec)),
      analyser_({context.modelSampleRate(), context.sizes.fftSize, context.sizes.windowLength, context.sizes.melBands,
                 context.sizes.melMode != 0, context.sizes.melMinimum, context.sizes.melMaximum}) {}

void LumbraNodeCalculateMelSpec::process(LumbraContext& context) {
    analyser_.analyse(context.window(), context.melFrame.data());
}

// One class serves both inputs: the source decides the node name, the channel count and the tensor
// loaded, and later which delay line is read and which encoding is written.
LumbraF0EncoderNode::LumbraF0EncoderNode(LumbraContext& context, Source source, layers::LoadReport& report)
    : LumbraNode(std::string(source == Source::pitch ? names::lumbra::f0Encoder : names::lumbra::f0ConfidenceEncoder)),
      source_(source),
      channels_(source == Source::pitch ? context.sizes.f0Channels : context.sizes.f0ConfidenceChannels) {
    layers::loadLayer(context.weights, source == Source::pitch ? "F0ENC" : "F0CONFENC",
                      layers::LoadRequest::vectors(taps, channels_), kernel_, report);
}

void LumbraF0EncoderNode::process(LumbraContext& context) {
    // The offset is added as the value enters the history, so a later change of pitchOffset does
    // not alter the taps already stored. Confidence takes no offset.
    const float input = source_ == Source::pitch ? context.pitchOffset + context.f0Line.oldest()
                                                 : context.confidenceLine.oldest();
    // Shifts the history by one hop, dropping the oldest value and leaving the last slot for the
    // new one.
    std::copy(history_.begin() + 1, history_.end(), history_.begin());
    history_[taps - 1] = input;
    std::vector<float>& out = source_ == Source::pitch ? context.f0Encoding : context.f0ConfidenceEncoding;
    for (int k = 0; k < channels_; ++k) {
        float sum = kernel_.bias[k];
        for (int t = 0; t < taps; ++t) {
            // Weights lie tap by tap, with channels_ values in each row. Row 0 meets the newest
            // input and the last row the oldest, hence the reversed history index.
            sum += kernel_.weights[static_cast<std::size_t>(t) * channels_ + k] * history_[taps - 1 - t];
        }
        out[k] = std::tanh(sum);
    }
}

LumbraNodeRunMelSpecEncoder::LumbraNodeRunMelSpecEncoder(LumbraContext& context, layers::LoadReport& report)
    : LumbraNode(std::string(names::lumbra::melSpecEncoder)),
      normalised_(context.sizes.melBands, 0.0f),
      hidden_(melEncoderWidth, 0.0f) {
    // The latency flag selects the network's shape, so it has to agree with the loaded weights.
    const bool highLatency = context.config.latency;
    layers::WaveNetBlockParams c;
    c.inChannels = context.sizes.melBands;
    c.initialKernelSize = 1;
    c.kernelSize = 3;
    c.dilationCycle = highLatency ? 3 : 2;
    c.numLayers = highLatency ? 9 : 8;
    c.firstSkipLayer = 0;
    c.residualChannels = context.sizes.melEncoderChannels;
    c.skipChannels = melEncoderWidth;
    c.averageSkips = true;
    c.name = "pron_enc";
    block_ = layers::createWaveNetBlock(c, context.weights, report);
    // Each layer widens the field by (kernelSize - 1) times its dilation. With the flag set, nine
    // layers of dilations 1, 2, 4 sum to 21 and give 1 + 2 * 21 = 43 frames; without it, eight
    // layers of 1, 2 sum to 12 and give 25. LumbraLuConvStrategy derives the pitch delay and the
    // latency from this number.
    receptiveField_ = 1;
    for (int i = 0; i < c.numLayers; ++i) {
        receptiveField_ += (c.kernelSize - 1) * (1 << (i % c.dilationCycle));
    }
    layers::loadLayer(context.weights, "pron_enc_out1", layers::LoadRequest::vectors(melEncoderWidth, melEncoderWidth),
                      out1_, report);
    layers::loadLayer(context.weights, "pron_enc_out2",
                      layers::LoadRequest::vectors(melEncoderWidth, context.sizes.melEncoderChannels), out2_, report);
    const auto stored = signal::melBandRanges(context.modelSampleRate());
    bounds_.assign(context.sizes.melBands, {0.0f, 0.0f});
    // Copies no more ranges than both sides hold, so neither array is overrun.
    std::copy_n(stored.begin(), std::min(stored.size(), bounds_.size()), bounds_.begin());
}

void LumbraNodeRunMelSpecEncoder::process(LumbraContext& context) {
    for (std::size_t b = 0; b < normalised_.size(); ++b) {
        const auto [lowest, highest] = bounds_[b];
        // Maps a band's range linearly onto -1 to 1 without clamping: with a range of 2 to 6, a
        // value of 5 becomes 2 * 3 / 4 - 1 = 0.5, and a value of 7 becomes 1.5.
        normalised_[b] = 2.0f * (context.melFrame[b] - lowest) / (highest - lowest) - 1.0f;
    }
    layers::runWaveNetBlockCentered(normalised_.data(), *block_);
    // A reference to the block's own buffer: the tanh below overwrites the raw sums there.
    std::vector<float>& skips = block_->skipSum;
    layers::nnTanhInPlace(skips.data(), melEncoderWidth);
    dense(out1_, skips.data(), hidden_.data(), melEncoderWidth, melEncoderWidth);
    layers::nnTanhInPlace(hidden_.data(), melEncoderWidth);
    const int channels = context.sizes.melEncoderChannels;
    dense(out2_, hidden_.data(), context.melEncoding.data(), melEncoderWidth, channels);
    layers::nnTanhInPlace(context.melEncoding.data(), channels);
}

}  // namespace kestrane::ai
