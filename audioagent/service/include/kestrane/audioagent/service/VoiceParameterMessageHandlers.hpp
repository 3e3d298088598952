#pragma once

#include "kestrane/audioagent/service/AgentMessageHandler.hpp"

namespace kestrane::audioagent {

// The engine's parameter descriptors (groups of name -> descriptor) as one flat reply list. Throws on a
// descriptor that is not an object.
nlohmann::json flattenVoiceParameters(const nlohmann::json& descriptors);

// "getVoiceParameters": the current voice and its public parameters.
class GetVoiceParameteresMessageHandler final : public AudioProcessingMessageHandler {
public:
    explicit GetVoiceParameteresMessageHandler(AudioProcessingEngine& engine)
        : AudioProcessingMessageHandler("getVoiceParameters", engine) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
    bool objectRequired() const override { return false; }
};

// "setVoiceParameter": one parameter of the current voice.
class SetVoiceParameterMessageHandler final : public AudioProcessingMessageHandler {
public:
    explicit SetVoiceParameterMessageHandler(AudioProcessingEngine& engine)
        : AudioProcessingMessageHandler("setVoiceParameter", engine) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
};

}  // namespace kestrane::audioagent
