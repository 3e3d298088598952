/*
 * Assembles the node chain of a Lumbra voice in the order its data flows: pitch, adaptive offset,
 * mel spectrum, encoders, decoder. It also works out how long pitch values must wait to meet the
 * matching output of the mel encoder, and the latency of the whole chain.
 */
#include "kestrane/ai/lumbra/LumbraStrategy.hpp"

#include "kestrane/ai/AiConsole.hpp"
#include "kestrane/ai/lumbra/LumbraEncoderNodes.hpp"
#include "kestrane/ai/lumbra/LumbraNodeRunDecoderVocoder.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai {

// Returns the delay in hops, at least 1. With both hops 120, a window of 1024, 10 F0 channels, a
// receptive field of 43 and no offset or estimator latency, n is 120 * (5 - 21) - 512 + 60 =
// -2372, which rounds to -20 hops and gives 20.
int lumbraF0DelayLength(const LumbraAlignment& a) {
    if (a.receptiveField <= 0) {
        return 1;
    }
    const std::int32_t n = a.melHop * (a.f0Channels / 2 - a.receptiveField / 2) - a.hop * a.frameOffset -
                           a.window / 2 + a.estimatorLatency + a.melHop / 2;
    const int o = static_cast<int>(std::round(static_cast<float>(n) / static_cast<float>(a.melHop)));
    return std::max(-o, 1);
}

int lumbraLatencySamples(int window, int hop, int receptiveField) {
    // Rounded up to whole hops: a window of 1024 at hop 120 needs 9. With a receptive field of 43
    // the latency is 1080 - 512 + 21 * 120 = 3088 samples.
    const int hopsToFill = (window + hop - 1) / hop;
    return hopsToFill * hop - window / 2 + receptiveField / 2 * hop;
}

LumbraLuConvStrategy::LumbraLuConvStrategy(LumbraContext& context) {
    layers::LoadReport report;
    std::int64_t estimatorLatency = 0;
    nodes_.push_back(makeLumbraF0Node(context, estimatorLatency));
    nodes_.push_back(std::make_unique<LumbraNodeAdaptivePitch>(context));
    nodes_.push_back(std::make_unique<LumbraNodeCalculateMelSpec>(context));
    nodes_.push_back(std::make_unique<LumbraNodeRunF0Encoder>(context, report));
    // Held in a local first because its receptive field is needed below; the move into nodes_
    // leaves this pointer empty, so the latency is computed before it.
    auto melEncoder = std::make_unique<LumbraNodeRunMelSpecEncoder>(context, report);
    const LumbraSizes& s = context.sizes;
    f0DelayLength_ = lumbraF0DelayLength({melEncoder->receptiveField(), static_cast<int>(estimatorLatency), s.hop,
                                          s.hop, s.windowLength, s.f0Channels, context.config.es});
    const auto length = static_cast<std::size_t>(f0DelayLength_);
    context.f0Line.resize(length, context.config.f0Mean);
    context.confidenceLine.resize(length, 0.0f);
    // The resize already stored these values but left the lines marked as not full; pushing more
    // than length times sets that mark.
    for (std::size_t i = 0; i <= length; ++i) {
        context.f0Line.push(context.config.f0Mean);
        context.confidenceLine.push(0.0f);
    }
    context.latencySamples = lumbraLatencySamples(s.windowLength, s.hop, melEncoder->receptiveField());
    nodes_.push_back(std::move(melEncoder));
    if (context.config.dnnF0) {
        nodes_.push_back(std::make_unique<LumbraNodeRunF0ConfidenceEncoder>(context, report));
    }
    auto vocoder = std::make_unique<LumbraNodeRunDecoderVocoder>(context, report);
    // A plain pointer to a node that nodes_ owns, valid as long as the node stays in that list.
    vocoder_ = vocoder.get();
    nodes_.push_back(std::move(vocoder));
    // The input window has to satisfy the most demanding node, so this runs after the last one is
    // added.
    for (const auto& node : nodes_) {
        requiredInputSize = std::max(requiredInputSize, node->getRequiredInputSize(context));
    }
    context.resizeInputWindow(requiredInputSize);
    announceLoadReport(report);
}

}  // namespace kestrane::ai
