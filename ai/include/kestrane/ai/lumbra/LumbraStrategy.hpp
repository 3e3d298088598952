#pragma once

#include "kestrane/ai/SteppedChain.hpp"
#include "kestrane/ai/lumbra/LumbraContext.hpp"
#include "kestrane/ai/lumbra/LumbraNodeRunDecoderVocoder.hpp"
#include "kestrane/ai/lumbra/LumbraPitchNodes.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::ai {

// What lines the pitch up with the mel encoding the vocoder hears: the delay line length L (at least 1),
// whose oldest value was written L - 1 blocks before its newest. R is the mel encoder's receptive field in
// frames, D the estimator's latency in samples, H the mel hop, S the hop, W the window, G the F0
// encoder's channels and E the configuration's frame offset.
struct LumbraAlignment {
    int receptiveField, estimatorLatency, melHop, hop, window, f0Channels, frameOffset;
};
int lumbraF0DelayLength(const LumbraAlignment& alignment);

// Model samples from a sound in the input to the same moment in the output, for input given a hop at a
// time: a frame runs once its window of W samples has filled in whole hops of S, it hears a sound best at
// the window's centre, and the vocoder makes what the mel encoder passes on R / 2 frames later into the
// synthesis frame whose centre ends the output block it is written in.
int lumbraLatencySamples(int window, int hop, int receptiveField);

// The fixed chain of a Lumbra voice: pitch, adaptive pitch, mel frame, F0 encoder, mel encoder, the F0
// confidence encoder when the configuration asks for it, and the vocoder. Building it loads every layer
// (missing layers stay zero and are listed on standard output) and lines the F0 delay lines up.
class LumbraLuConvStrategy {
public:
    using Context = LumbraContext;

    explicit LumbraLuConvStrategy(LumbraContext& context);

    void process(LumbraContext& context) {
        for (const auto& node : nodes_) {
            node->process(context);
        }
    }
    void reset(LumbraContext& context) {
        for (const auto& node : nodes_) {
            node->reset(context);
        }
    }

    // A frame in steps: the nodes before the vocoder, then one per vocoder band.
    std::size_t stepCount() const { return chainStepCount(*vocoder_); }
    void processStep(LumbraContext& context, std::size_t step) { runChainStep(nodes_, *vocoder_, context, step); }

    const std::vector<std::unique_ptr<LumbraNode>>& nodes() const { return nodes_; }
    int f0DelayLength() const { return f0DelayLength_; }

private:
    std::vector<std::unique_ptr<LumbraNode>> nodes_;
    LumbraNodeRunDecoderVocoder* vocoder_ = nullptr;  // the last node
    int f0DelayLength_ = 1;

public:
    std::size_t requiredInputSize = 0;
};

}  // namespace kestrane::ai
