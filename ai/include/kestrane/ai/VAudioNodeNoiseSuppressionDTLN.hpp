/*
 * Supplies only construction, a type name and a version; the base template, instantiated with the
 * DTLN processor, receives the settings built here.
 */
#pragma once

#include "kestrane/ai/KsAiDtlnProcessor.hpp"
#include "kestrane/ai/VAudioNodeAiBase.hpp"

namespace kestrane::core::nodes {

// The noise-suppression effect: a DTLN model in the graph.
class VAudioNodeNoiseSuppressionDTLN : public VAudioNodeAiBase<ai::KsAiDtlnProcessor> {
public:
    static constexpr std::string_view typeName = "VAudioNodeNoiseSuppressionDTLN";

    // The cast drops any fraction, so 44100.7f reaches both base and settings as 44100; a rate
    // beyond int32 range is undefined behaviour.
    VAudioNodeNoiseSuppressionDTLN(float sampleRate, const std::string& modelPath, const std::string& modelDescriptor)
        : VAudioNodeAiBase(static_cast<std::int32_t>(sampleRate),
                           ai::AiNodeSettings{static_cast<std::int32_t>(sampleRate), modelPath, modelDescriptor}) {}

    std::string_view getTypeName() const override { return typeName; }
    std::string_view getVersion() const override { return "2.0.0"; }
};

}  // namespace kestrane::core::nodes
