#pragma once

#include "kestrane/ai/VAudioNodeAiBase.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"

namespace kestrane::core::nodes {

// A third-generation voice in the graph, its chain run inline (Monolithic) or on its worker
// (ConsumerProducer), starting from the parameter table's defaults.
template <class TProcessor, const char* TypeName>
class VAudioNodeAiDoZudu3 : public VAudioNodeAiBase<TProcessor, ai::DoZudu3NodeSettings> {
public:
    static constexpr std::string_view typeName = TypeName;

    VAudioNodeAiDoZudu3(float sampleRate, const std::string& modelPath, const std::string& modelDescriptor)
        : VAudioNodeAiBase<TProcessor, ai::DoZudu3NodeSettings>(
              static_cast<std::int32_t>(sampleRate),
              ai::DoZudu3NodeSettings{.sampleRate = static_cast<std::int32_t>(sampleRate),
                                      .modelPath = modelPath,
                                      .modelDescriptor = modelDescriptor}) {}

    std::string_view getTypeName() const override { return typeName; }
    std::string_view getVersion() const override { return "4.1.0"; }
};

inline constexpr char doZudu3MonolithicName[] = "VAudioNodeAiDoZudu3Monolithic";
inline constexpr char doZudu3ConsumerProducerName[] = "VAudioNodeAiDoZudu3ConsumerProducer";

using VAudioNodeAiDoZudu3Monolithic = VAudioNodeAiDoZudu3<ai::KsAiDoZudu3ProcessorMonolithic, doZudu3MonolithicName>;
using VAudioNodeAiDoZudu3ConsumerProducer =
    VAudioNodeAiDoZudu3<ai::KsAiDoZudu3ProcessorConsumerProducer, doZudu3ConsumerProducerName>;

}  // namespace kestrane::core::nodes
