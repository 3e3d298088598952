#pragma once

#include "kestrane/ai/VAudioNodeAiVoice.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"

namespace kestrane::core::nodes {

// A third-generation voice in the graph, its chain run inline (Monolithic) or on its worker
// (ConsumerProducer), starting from the parameter table's defaults.
inline constexpr char doZudu3MonolithicName[] = "VAudioNodeAiDoZudu3Monolithic";
inline constexpr char doZudu3ConsumerProducerName[] = "VAudioNodeAiDoZudu3ConsumerProducer";
inline constexpr char doZudu3NodeVersion[] = "4.1.0";

using VAudioNodeAiDoZudu3Monolithic = VAudioNodeAiVoice<ai::KsAiDoZudu3ProcessorMonolithic, doZudu3MonolithicName,
                                                        ai::DoZudu3NodeSettings, doZudu3NodeVersion>;
using VAudioNodeAiDoZudu3ConsumerProducer =
    VAudioNodeAiVoice<ai::KsAiDoZudu3ProcessorConsumerProducer, doZudu3ConsumerProducerName, ai::DoZudu3NodeSettings,
                      doZudu3NodeVersion>;

}  // namespace kestrane::core::nodes
