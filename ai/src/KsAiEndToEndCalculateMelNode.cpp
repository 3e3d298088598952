#include "kestrane/ai/KsAiEndToEndCalculateMelNode.hpp"

#include <algorithm>

namespace kestrane::ai {

KsAiEndToEndCalculateMelNode::KsAiEndToEndCalculateMelNode(const KsAiEndToEndContext& context)
    : KsAiNode("mel_hifigan"),
      calculator_(context.config().fmin, context.config().fmax, context.config().numMels,
                  context.sampleRateInfo().modelInputRate, context.config().nFft, context.config().winSize,
                  context.config().hopSize),
      winSize_(context.config().winSize) {}

void KsAiEndToEndCalculateMelNode::process(KsAiEndToEndContext& context) {
    calculator_.compute(context.analysisBuffer().data());
    std::copy(calculator_.melValues().begin(), calculator_.melValues().end(), context.melFrame().begin());
}

}  // namespace kestrane::ai
