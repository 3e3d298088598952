#pragma once

#include "kestrane/ai/VAudioNodeAiBase.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"

namespace kestrane::core::nodes {

// A Lumbra voice in the graph, its chain run inline (Monolithic) or on its worker (ConsumerProducer), with
// the neural F0 estimator, adaptive pitch on and no transposition to start with.
template <class TProcessor, const char* TypeName>
class VAudioNodeAiLumbra : public VAudioNodeAiBase<TProcessor, ai::LumbraNodeSettings> {
public:
    static constexpr std::string_view typeName = TypeName;

    VAudioNodeAiLumbra(float sampleRate, const std::string& modelPath, const std::string& modelDescriptor)
        : VAudioNodeAiBase<TProcessor, ai::LumbraNodeSettings>(
              static_cast<std::int32_t>(sampleRate),
              ai::LumbraNodeSettings{.sampleRate = static_cast<std::int32_t>(sampleRate),
                                     .modelPath = modelPath,
                                     .modelDescriptor = modelDescriptor}) {}

    std::string_view getTypeName() const override { return typeName; }
    std::string_view getVersion() const override { return "1.0.1"; }
};

inline constexpr char lumbraMonolithicName[] = "VAudioNodeAiLumbraMonolithic";
inline constexpr char lumbraConsumerProducerName[] = "VAudioNodeAiLumbraConsumerProducer";

using VAudioNodeAiLumbraMonolithic = VAudioNodeAiLumbra<ai::LumbraProcessorMonolithic, lumbraMonolithicName>;
using VAudioNodeAiLumbraConsumerProducer =
    VAudioNodeAiLumbra<ai::LumbraProcessorConsumerProducer, lumbraConsumerProducerName>;

}  // namespace kestrane::core::nodes
