#pragma once

#include "kestrane/ai/KsAiEndToEndCalculateMelNode.hpp"
#include "kestrane/ai/KsAiEndToEndContext.hpp"
#include "kestrane/ai/KsAiEndToEndIStftNode.hpp"
#include "kestrane/ai/KsAiEndToEndOnnxNode.hpp"

namespace kestrane::ai {

// The EndToEnd chain: mel frame, network, inverse STFT, in that order at every run.
class KsAiStrategyEndToEnd {
public:
    using Context = KsAiEndToEndContext;
    // ONNX Runtime's bookkeeping, inside every run of the network.
    static constexpr bool allocatesWhileRunning = true;

    explicit KsAiStrategyEndToEnd(KsAiEndToEndContext& context)
        : mel_(context), network_(context, true), istft_(context), requiredInputSize(mel_.getRequiredInputSize(context)) {}

    void process(KsAiEndToEndContext& context) {
        mel_.process(context);
        network_.process(context);
        istft_.process(context);
    }

    void reset(KsAiEndToEndContext& context) {
        mel_.reset(context);
        network_.reset(context);
        istft_.reset(context);
    }

    const KsAiEndToEndCalculateMelNode& melNode() const noexcept { return mel_; }
    const KsAiEndToEndOnnxNode& networkNode() const noexcept { return network_; }
    const KsAiEndToEndIStftNode& istftNode() const noexcept { return istft_; }

private:
    KsAiEndToEndCalculateMelNode mel_;
    KsAiEndToEndOnnxNode network_;
    KsAiEndToEndIStftNode istft_;

public:
    std::size_t requiredInputSize;
};

}  // namespace kestrane::ai
