#pragma once

#include "kestrane/ai/KsAiDtlnContext.hpp"
#include "kestrane/ai/KsAiNodeDtlnSpeechEnhancement.hpp"
#include "kestrane/ai/KsAiProcessorMonolithic.hpp"
#include "kestrane/ai/ProcessorWithoutParameters.hpp"

namespace kestrane::ai {

// The DTLN voice's chain: its one node.
class KsAiStrategyDtln {
public:
    using Context = KsAiDtlnContext;
    // ONNX Runtime's bookkeeping, inside every run of either stage.
    static constexpr bool allocatesWhileRunning = true;

    explicit KsAiStrategyDtln(KsAiDtlnContext& context)
        : node_(context), requiredInputSize(node_.getRequiredInputSize(context)) {}

    void process(KsAiDtlnContext& context) { node_.process(context); }
    void reset(KsAiDtlnContext& context) { node_.reset(context); }

private:
    KsAiNodeDtlnSpeechEnhancement node_;

public:
    std::size_t requiredInputSize;
};

// The noise suppressor's processor: inline, without parameters.
class KsAiDtlnProcessor : public ProcessorWithoutParameters<KsAiProcessorMonolithic<KsAiStrategyDtln>> {
public:
    using ProcessorWithoutParameters::ProcessorWithoutParameters;
};

}  // namespace kestrane::ai
