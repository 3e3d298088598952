#pragma once

#include "kestrane/ai/KsAiProcessorConsumerProducer.hpp"
#include "kestrane/ai/KsAiProcessorMonolithic.hpp"
#include "kestrane/ai/KsAiStrategyEndToEnd.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kestrane::ai {

// A processor form of the EndToEnd voice with its one parameter, "speaker_id" (id 100): the speaker is an
// atomic value of the configuration that the network reads once per run, so it is stored at once, on the
// calling thread, in either form. It is described only for a network that takes a speaker.
template <class Form>
class KsAiEndToEndProcessor : public Form {
public:
    static constexpr int speakerParameterId = 100;

    template <class... FormArguments>
    explicit KsAiEndToEndProcessor(const AiNodeSettings& settings, FormArguments... formArguments)
        : Form(settings, formArguments...) {
        const EndToEndConfig& config = this->getContext().config();
        if (config.hasMaxSpeakerId) {
            descriptors_.push_back({0, static_cast<float>(config.speakerId.load()), 1.0f,
                                    static_cast<float>(config.maxSpeakerId), "speaker_id", true});
        }
    }

    int getParameterId(const char* name) const override {
        return std::strcmp(name, "speaker_id") == 0 ? speakerParameterId : -1;
    }

    void setParameter(int id, float value) override {
        if (id == speakerParameterId) {
            this->getMutableContext().config().speakerId.store(speakerOf(value), std::memory_order_relaxed);
        }
    }

    const std::vector<ParameterDescriptor>& getParameterDescriptors() const override { return descriptors_; }

private:
    // Truncated toward zero; values no 32-bit id holds saturate instead of being undefined.
    static std::int32_t speakerOf(float value) {
        if (std::isnan(value)) {
            return 0;
        }
        const double clamped = std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0);
        return static_cast<std::int32_t>(clamped);
    }

    std::vector<ParameterDescriptor> descriptors_;
};

// Both forms warm up while they are built, the worker as every consumer/producer voice but Lumbra does: the
// network then runs once with the configuration's default speaker, in either form, and a default the network
// cannot take refuses the voice.
class KsAiEndToEndProcessorMonolithic : public KsAiEndToEndProcessor<KsAiProcessorMonolithic<KsAiStrategyEndToEnd>> {
public:
    explicit KsAiEndToEndProcessorMonolithic(const AiNodeSettings& settings) : KsAiEndToEndProcessor(settings, true) {}
};

class KsAiEndToEndProcessorConsumerProducer
    : public KsAiEndToEndProcessor<KsAiProcessorConsumerProducer<KsAiStrategyEndToEnd>> {
public:
    explicit KsAiEndToEndProcessorConsumerProducer(const AiNodeSettings& settings)
        : KsAiEndToEndProcessor(settings, true) {}
};

}  // namespace kestrane::ai
