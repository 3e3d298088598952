#pragma once

#include "kestrane/ai/SteppedChain.hpp"
#include "kestrane/ai/dozudu3/DoZudu3FeatureNodes.hpp"
#include "kestrane/ai/dozudu3/DoZudu3Network.hpp"

#include <memory>
#include <vector>

namespace kestrane::ai {

// The last node of the chain: one block of the network on the context's frames and the user's parameters.
class DoZudu3NodeRunEncoderDecoderVocoder : public DoZudu3Node {
public:
    DoZudu3NodeRunEncoderDecoderVocoder(KsAiDoZudu3Context& context, layers::LoadReport& report);
    void process(KsAiDoZudu3Context& context) override;
    void reset(KsAiDoZudu3Context&) override { network_.reset(); }
    const DoZudu3Network& network() const { return network_; }
    // The block in parts, one per vocoder band; the first prepares the block, the last writes it.
    std::size_t partCount() const { return network_.bandCount(); }
    void processPart(KsAiDoZudu3Context& context, std::size_t band);

private:
    DoZudu3Network network_;
};

// The fixed chain of a third-generation voice, by version: F0, MFCC (versions 3 and 4), mel (all but
// version 4) and the network. Building it loads every layer (missing layers stay zero and are listed on
// standard output; a layer that does not fit refuses the voice).
class KsAiStrategyDoZudu3 {
public:
    using Context = KsAiDoZudu3Context;

    explicit KsAiStrategyDoZudu3(KsAiDoZudu3Context& context);

    void process(KsAiDoZudu3Context& context) {
        for (const auto& node : nodes_) {
            node->process(context);
        }
    }
    void reset(KsAiDoZudu3Context& context) {
        for (const auto& node : nodes_) {
            node->reset(context);
        }
    }

    // A frame in steps: the nodes before the vocoder, then one per vocoder band.
    std::size_t stepCount() const { return chainStepCount(*vocoder_); }
    void processStep(KsAiDoZudu3Context& context, std::size_t step) { runChainStep(nodes_, *vocoder_, context, step); }

    const std::vector<std::unique_ptr<DoZudu3Node>>& nodes() const { return nodes_; }
    const DoZudu3NodeRunEncoderDecoderVocoder& vocoder() const { return *vocoder_; }
    // Samples the F0 estimate lags the window's newest sample.
    std::int64_t f0Latency() const { return f0Latency_; }

private:
    std::vector<std::unique_ptr<DoZudu3Node>> nodes_;
    DoZudu3NodeRunEncoderDecoderVocoder* vocoder_ = nullptr;  // the last node
    std::int64_t f0Latency_ = 0;

public:
    std::size_t requiredInputSize = 0;
};

}  // namespace kestrane::ai
