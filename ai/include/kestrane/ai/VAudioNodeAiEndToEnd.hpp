#pragma once

#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/VAudioNodeAiVoice.hpp"

namespace kestrane::core::nodes {

// An EndToEnd voice in the graph, its network run inline (Monolithic) or on its worker (ConsumerProducer).
inline constexpr char endToEndMonolithicName[] = "VAudioNodeAiEndToEndMonolithic";
inline constexpr char endToEndConsumerProducerName[] = "VAudioNodeAiEndToEndConsumerProducer";

using VAudioNodeAiEndToEndMonolithic = VAudioNodeAiVoice<ai::KsAiEndToEndProcessorMonolithic, endToEndMonolithicName>;
using VAudioNodeAiEndToEndConsumerProducer =
    VAudioNodeAiVoice<ai::KsAiEndToEndProcessorConsumerProducer, endToEndConsumerProducerName>;

}  // namespace kestrane::core::nodes
