#pragma once

#include "kestrane/ai/VAudioNodeAiVoice.hpp"
#include "kestrane/ai/luconv/LuConvProcessors.hpp"

namespace kestrane::ai {

// A configured voice as the graph builds it: it starts with speaker 51.
struct DdspHarmonicNodeSettings : LuConvSettings {
    static constexpr std::int64_t graphSpeakerId = 51;
    DdspHarmonicNodeSettings() { speakerId = graphSpeakerId; }
};

}  // namespace kestrane::ai

namespace kestrane::core::nodes {

// A configured (harmonic-plus-noise) voice in the graph, its chain run inline (Monolithic) or on its worker
// (ConsumerProducer). Its noise makes it a random node.
template <class TProcessor, const char* TypeName>
class VAudioNodeAiDdspHarmonic : public VAudioNodeAiVoice<TProcessor, TypeName, ai::DdspHarmonicNodeSettings> {
public:
    using VAudioNodeAiVoice<TProcessor, TypeName, ai::DdspHarmonicNodeSettings>::VAudioNodeAiVoice;

    std::string_view getVersion() const override { return "1.0.2"; }
    bool isRandom() const override { return true; }
};

inline constexpr char ddspHarmonicMonolithicName[] = "VAudioNodeAiDdspHarmonicMonolithic";
inline constexpr char ddspHarmonicConsumerProducerName[] = "VAudioNodeAiDdspHarmonicConsumerProducer";

using VAudioNodeAiDdspHarmonicMonolithic =
    VAudioNodeAiDdspHarmonic<ai::LuConvProcessorMonolithic, ddspHarmonicMonolithicName>;
using VAudioNodeAiDdspHarmonicConsumerProducer =
    VAudioNodeAiDdspHarmonic<ai::LuConvProcessorConsumerProducer, ddspHarmonicConsumerProducerName>;

}  // namespace kestrane::core::nodes
