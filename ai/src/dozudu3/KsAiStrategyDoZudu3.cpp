/*
 * Assembles the processing chain for a model version and runs the network in it one band at a
 * time. The feature nodes come first and the network node last, as it takes pitch, loudness, mel
 * and MFCC values from the shared context. The largest input any node asks for then sets the size
 * of the context's input window.
 */
#include "kestrane/ai/dozudu3/KsAiStrategyDoZudu3.hpp"

#include "kestrane/ai/AiConsole.hpp"
#include "kestrane/neural/AiNames.hpp"

#include <algorithm>

namespace kestrane::ai {

DoZudu3NodeRunEncoderDecoderVocoder::DoZudu3NodeRunEncoderDecoderVocoder(KsAiDoZudu3Context& context,
                                                                         layers::LoadReport& report)
    : DoZudu3Node(std::string(names::doZudu3::encoderDecoderVocoder)), network_(context, report) {}

void DoZudu3NodeRunEncoderDecoderVocoder::process(KsAiDoZudu3Context& context) {
    for (std::size_t band = 0; band < partCount(); ++band) {
        processPart(context, band);
    }
}

// Part 0 hands the block's inputs to the network before running its band. The other parts only
// continue that block, so they must follow part 0, and they all receive the same output buffer.
void DoZudu3NodeRunEncoderDecoderVocoder::processPart(KsAiDoZudu3Context& context, std::size_t band) {
    if (band > 0) {
        network_.runBand(band, context.output.data());
        return;
    }
    DoZudu3BlockInput input;
    input.mel = context.melFrame.data();
    input.mfcc = context.mfccFrame.data();
    input.f0 = context.f0;
    input.loudness = context.loudness;
    input.speaker = context.speaker;
    input.timbreScaling = context.timbreScaling;
    // Converts semitones to octaves: 12 becomes 1 and -6 becomes -0.5.
    input.switches.transposition = context.pitchTransposition / 12.0f;
    // Only the value 1 turns this switch on, whereas any non-zero value turns on the three below.
    input.switches.adaptive = context.adaptiveF0 == 1;
    input.switches.vibrato = context.modulateF0 != 0;
    input.switches.noise = context.noiseF0 != 0;
    input.switches.quantise = context.quantiseF0 != 0;
    network_.prepareBlock(input);
    network_.runBand(0, context.output.data());
}

KsAiStrategyDoZudu3::KsAiStrategyDoZudu3(KsAiDoZudu3Context& context) {
    layers::LoadReport report;
    auto f0 = std::make_unique<DoZudu3NodeCalculateF0DNN>(context);
    // Must be read before the move, which leaves f0 null.
    f0Latency_ = f0->latency();
    nodes_.push_back(std::move(f0));
    const int version = context.version();
    // Versions 0 to 2 get the mel node, version 4 the MFCC node and version 3 both.
    if (version == 3 || version == 4) {
        nodes_.push_back(std::make_unique<DoZudu3NodeCalculateMFCC>(context));
    }
    if (version != 4) {
        nodes_.push_back(std::make_unique<DoZudu3NodeCalculateMelSpec>(context));
    }
    auto vocoder = std::make_unique<DoZudu3NodeRunEncoderDecoderVocoder>(context, report);
    // nodes_ keeps the ownership. The pointer stays valid when the vector grows, as only the
    // unique_ptrs are moved and not the nodes.
    vocoder_ = vocoder.get();
    nodes_.push_back(std::move(vocoder));
    for (const auto& node : nodes_) {
        requiredInputSize = std::max(requiredInputSize, node->getRequiredInputSize(context));
    }
    context.resizeInputWindow(requiredInputSize);
    announceLoadReport(report);
}

}  // namespace kestrane::ai
