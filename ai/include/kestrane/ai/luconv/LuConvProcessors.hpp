#pragma once

#include "kestrane/ai/KsAiProcessorConsumerProducer.hpp"
#include "kestrane/ai/KsAiProcessorMonolithic.hpp"
#include "kestrane/ai/luconv/LuConvNodeFactory.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrane::ai {

// A configured voice's processor form with its parameters: "seed" (26) and every config scalar by its
// name and id. Changes run as commands, so in the worker form they reach the context on the worker,
// before its next frame; the speaker (id 12) is stored truncated and then selected.
template <class Form>
class LuConvProcessor : public Form {
public:
    static constexpr int seedParameterId = LuConvContext::seedId;

    template <class... FormArguments>
    explicit LuConvProcessor(const LuConvSettings& settings, FormArguments... formArguments)
        : Form(settings, formArguments...) {}

    int getParameterId(const char* name) const override {
        if (std::strcmp(name, "seed") == 0) return seedParameterId;
        const auto& scalars = this->getContext().config().sections.configScalars;
        const auto found = scalars.find(name);
        return found == scalars.end() ? -1 : found->second.id;
    }

    void setParameter(int id, float value) override {
        if (id < 0 || static_cast<std::size_t>(id) >= this->getContext().configScalars.size()) return;
        LuConvContext* context = &this->getMutableContext();
        if (id == LuConvContext::speakerId) {
            const std::int64_t speaker = speakerOf(value);
            this->enqueueCommand([context, speaker] { context->configScalars[LuConvContext::speakerId].set(speaker); });
            this->enqueueCommand([context] { context->selectSpeaker(); });
            return;
        }
        this->enqueueCommand([context, id, value] { context->configScalars[static_cast<std::size_t>(id)].set(value); });
    }

    const std::vector<ParameterDescriptor>& getParameterDescriptors() const override {
        return this->getContext().config().publicParameters;
    }

private:
    // Truncated toward zero; values no 64-bit id holds saturate instead of being undefined.
    static std::int64_t speakerOf(float value) {
        if (std::isnan(value)) return 0;
        return static_cast<std::int64_t>(std::clamp(static_cast<double>(value), -9.2e18, 9.2e18));
    }
};

class LuConvProcessorMonolithic : public LuConvProcessor<KsAiProcessorMonolithic<LuConvStrategyFromConfig>> {
public:
    explicit LuConvProcessorMonolithic(const LuConvSettings& settings) : LuConvProcessor(settings) {}
};

class LuConvProcessorConsumerProducer
    : public LuConvProcessor<KsAiProcessorConsumerProducer<LuConvStrategyFromConfig>> {
public:
    explicit LuConvProcessorConsumerProducer(const LuConvSettings& settings) : LuConvProcessor(settings, true) {}
};

}  // namespace kestrane::ai
