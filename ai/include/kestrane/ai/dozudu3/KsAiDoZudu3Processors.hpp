#pragma once

#include "kestrane/ai/KsAiProcessorConsumerProducer.hpp"
#include "kestrane/ai/KsAiProcessorMonolithic.hpp"
#include "kestrane/ai/ParameterValues.hpp"
#include "kestrane/ai/dozudu3/KsAiStrategyDoZudu3.hpp"
#include "kestrane/neural/AiNames.hpp"

#include <vector>

namespace kestrane::ai {

// A processor form of a third-generation voice with its seven parameters (2001 to 2007, in the order of
// the context's table): the speaker (truncated toward zero), the timbre scaling, the transposition in
// semitones and four switches (truncated toward zero). Each change runs on the thread that runs the chain,
// before its next frame (at once in the inline form).
template <class Form>
class KsAiDoZudu3Processor : public Form {
public:
    template <class... FormArguments>
    explicit KsAiDoZudu3Processor(const DoZudu3NodeSettings& settings, FormArguments... formArguments)
        : Form(settings, formArguments...) {}

    int getParameterId(const char* name) const override {
        for (const names::VoiceParameter& parameter : names::doZudu3Parameters) {
            if (parameter.name == name) {
                return parameter.processorId;
            }
        }
        return -1;
    }

    void setParameter(int id, float value) override {
        const int first = names::doZudu3Parameters.front().processorId;
        if (id >= first && id < first + static_cast<int>(names::doZudu3Parameters.size())) {
            // Small enough a capture to be held without allocating.
            this->enqueueCommand([this, id, value] { apply(id, value); });
        }
    }

    const std::vector<ParameterDescriptor>& getParameterDescriptors() const override {
        return this->getContext().parameterDescriptors();
    }

private:
    void apply(int id, float value) {
        KsAiDoZudu3Context& context = this->getMutableContext();
        switch (id - names::doZudu3Parameters.front().processorId) {
            case 0: context.speaker = truncatedParameter(value); break;
            case 1: context.timbreScaling = value; break;
            case 2: context.pitchTransposition = value; break;
            case 3: context.adaptiveF0 = truncatedParameter(value); break;
            case 4: context.modulateF0 = truncatedParameter(value); break;
            case 5: context.noiseF0 = truncatedParameter(value); break;
            default: context.quantiseF0 = truncatedParameter(value); break;
        }
    }
};

class KsAiDoZudu3ProcessorMonolithic : public KsAiDoZudu3Processor<KsAiProcessorMonolithic<KsAiStrategyDoZudu3>> {
public:
    explicit KsAiDoZudu3ProcessorMonolithic(const DoZudu3NodeSettings& settings) : KsAiDoZudu3Processor(settings) {}
};

// Runs one warm-up frame when it is built, so the worker's first real frame does not pay for first use.
class KsAiDoZudu3ProcessorConsumerProducer
    : public KsAiDoZudu3Processor<KsAiProcessorConsumerProducer<KsAiStrategyDoZudu3>> {
public:
    explicit KsAiDoZudu3ProcessorConsumerProducer(const DoZudu3NodeSettings& settings)
        : KsAiDoZudu3Processor(settings, true) {}
};

}  // namespace kestrane::ai
