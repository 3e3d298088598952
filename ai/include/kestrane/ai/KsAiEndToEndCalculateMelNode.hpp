#pragma once

#include "kestrane/ai/KsAiEndToEndContext.hpp"
#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/MelSpectrogramCalculator.hpp"

namespace kestrane::ai {

// The chain's first node: the analysis window's log-mel frame, into the context's mel frame.
class KsAiEndToEndCalculateMelNode : public KsAiNode<KsAiEndToEndContext> {
public:
    explicit KsAiEndToEndCalculateMelNode(const KsAiEndToEndContext& context);

    void process(KsAiEndToEndContext& context) override;
    std::size_t getRequiredInputSize(const KsAiEndToEndContext&) const override { return winSize_; }

    const MelSpectrogramCalculator& calculator() const noexcept { return calculator_; }

private:
    MelSpectrogramCalculator calculator_;
    std::size_t winSize_;
};

}  // namespace kestrane::ai
