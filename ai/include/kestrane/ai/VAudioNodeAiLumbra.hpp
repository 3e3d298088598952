#pragma once

#include "kestrane/ai/VAudioNodeAiVoice.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"

namespace kestrane::core::nodes {

// A Lumbra voice in the graph, its chain run inline (Monolithic) or on its worker (ConsumerProducer), with
// the settings' defaults: the neural F0 estimator, adaptive pitch on and no transposition to start with.
inline constexpr char lumbraMonolithicName[] = "VAudioNodeAiLumbraMonolithic";
inline constexpr char lumbraConsumerProducerName[] = "VAudioNodeAiLumbraConsumerProducer";

using VAudioNodeAiLumbraMonolithic =
    VAudioNodeAiVoice<ai::LumbraProcessorMonolithic, lumbraMonolithicName, ai::LumbraNodeSettings>;
using VAudioNodeAiLumbraConsumerProducer =
    VAudioNodeAiVoice<ai::LumbraProcessorConsumerProducer, lumbraConsumerProducerName, ai::LumbraNodeSettings>;

}  // namespace kestrane::core::nodes
