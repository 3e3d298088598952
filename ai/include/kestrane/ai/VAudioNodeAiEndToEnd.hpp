#pragma once

#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/VAudioNodeAiBase.hpp"

namespace kestrane::core::nodes {

// An EndToEnd voice in the graph, its network run inline (Monolithic) or on its worker (ConsumerProducer).
template <class TProcessor, const char* TypeName>
class VAudioNodeAiEndToEnd : public VAudioNodeAiBase<TProcessor> {
public:
    static constexpr std::string_view typeName = TypeName;

    VAudioNodeAiEndToEnd(float sampleRate, const std::string& modelPath, const std::string& modelDescriptor)
        : VAudioNodeAiBase<TProcessor>(static_cast<std::int32_t>(sampleRate),
                                       ai::AiNodeSettings{static_cast<std::int32_t>(sampleRate), modelPath,
                                                          modelDescriptor}) {}

    std::string_view getTypeName() const override { return typeName; }
    std::string_view getVersion() const override { return "1.0.1"; }
};

inline constexpr char endToEndMonolithicName[] = "VAudioNodeAiEndToEndMonolithic";
inline constexpr char endToEndConsumerProducerName[] = "VAudioNodeAiEndToEndConsumerProducer";

using VAudioNodeAiEndToEndMonolithic = VAudioNodeAiEndToEnd<ai::KsAiEndToEndProcessorMonolithic, endToEndMonolithicName>;
using VAudioNodeAiEndToEndConsumerProducer =
    VAudioNodeAiEndToEnd<ai::KsAiEndToEndProcessorConsumerProducer, endToEndConsumerProducerName>;

}  // namespace kestrane::core::nodes
