#pragma once

#include "kestrane/ai/KsAiProcessorConsumerProducer.hpp"
#include "kestrane/ai/KsAiProcessorMonolithic.hpp"
#include "kestrane/ai/ParameterValues.hpp"
#include "kestrane/ai/lumbra/LumbraStrategy.hpp"
#include "kestrane/neural/AiNames.hpp"

#include <cstring>
#include <vector>

namespace kestrane::ai {

// A processor form of a Lumbra voice with its two parameters: "adaptative_pitch" (1000) switches the
// adaptive pitch, and switching it off exactly (0) brings the user's transposition back;
// "pitch_transposition" (1001, semitones) sets the offset the F0 encoder adds. The changes run on the
// thread that runs the chain, before its next frame (at once in the inline form).
template <class Form>
class LumbraProcessor : public Form {
public:
    static constexpr int adaptivePitchId = names::lumbraParameters[0].processorId;
    static constexpr int transpositionId = names::lumbraParameters[1].processorId;

    template <class... FormArguments>
    explicit LumbraProcessor(const LumbraNodeSettings& settings, FormArguments... formArguments)
        : Form(settings, formArguments...), storedTransposition_(12.0f * settings.initialTransposition) {}

    int getParameterId(const char* name) const override {
        for (const names::VoiceParameter& parameter : names::lumbraParameters) {
            if (parameter.name == name) {
                return parameter.processorId;
            }
        }
        return -1;
    }

    void setParameter(int id, float value) override {
        if (id == transpositionId) {
            this->enqueueCommand([this, value] { applyTransposition(value); });
        } else if (id == adaptivePitchId) {
            this->enqueueCommand([this, value] {
                this->getMutableContext().adaptivePitch = truncatedParameter(value);
                if (value == 0.0f) {
                    applyTransposition(storedTransposition_);
                }
            });
        }
    }

    const std::vector<ParameterDescriptor>& getParameterDescriptors() const override {
        return this->getContext().parameterDescriptors();
    }

    // Model samples by which the voice's output lags its input, fed a hop at a time at the model rate
    // (lumbraLatencySamples); other block sizes wait differently for whole hops, and the rate converters
    // add their own delay.
    int latencySamples() const { return this->getContext().latencySamples; }

private:
    void applyTransposition(float semitones) {
        this->getMutableContext().pitchOffset = semitones * 0.083333336f;
        storedTransposition_ = semitones;
    }

    float storedTransposition_;  // semitones, on the chain's thread only
};

class LumbraProcessorMonolithic : public LumbraProcessor<KsAiProcessorMonolithic<LumbraLuConvStrategy>> {
public:
    explicit LumbraProcessorMonolithic(const LumbraNodeSettings& settings) : LumbraProcessor(settings) {}
};

// Never runs a warm-up frame: the first frame its chain sees is real input.
class LumbraProcessorConsumerProducer : public LumbraProcessor<KsAiProcessorConsumerProducer<LumbraLuConvStrategy>> {
public:
    explicit LumbraProcessorConsumerProducer(const LumbraNodeSettings& settings) : LumbraProcessor(settings, false) {}
};

}  // namespace kestrane::ai
