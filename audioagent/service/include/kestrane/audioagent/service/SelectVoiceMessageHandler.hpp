#pragma once

#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/AgentMessageHandler.hpp"
#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/audioagent/service/MessageSender.hpp"

namespace kestrane::audioagent {

using VoiceParameterList = AudioProcessingEngine::VoiceParameterList;

Result<VoiceParameterList> parseVoiceParameters(const nlohmann::json& value);
// Empty (and the format error logged and reported) when any element is malformed.
VoiceParameterList parseContentVoiceParameters(const std::string& voiceId, const nlohmann::json& parameters);

// "selectVoice": makes a voice the engine's current one. The description comes from the message's first
// raw data part when it has one, else from the content agent. Only the latest request waiting for the
// content agent is served: an earlier one still waiting is answered as cancelled.
class SelectVoiceMessageHandler final : public AudioProcessingMessageHandler {
public:
    SelectVoiceMessageHandler(AudioProcessingEngine& engine, ContentProvider& content, MessageSender& sender)
        : AudioProcessingMessageHandler("selectVoice", engine), content_(content), sender_(sender) {}
    ~SelectVoiceMessageHandler() override;

private:
    struct PendingSelection {
        agents::bus::Uuid requestId;
        AgentMessage request;
    };

    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
    std::optional<agents::bus::Message> requestVoiceResource(const std::string& voiceId,
                                                             const std::optional<VoiceParameterList>& parameters,
                                                             const AgentMessage& request);
    void onResourceAssets(const AgentMessage& request, const std::string& voiceId,
                          const std::optional<VoiceParameterList>& parameters, Result<AgentMessage> reply);
    void loadVoice(const std::string& voiceId, const std::string& assetId, const std::string& assetName,
                   const std::string& description, VoiceParameterList parameters, const AgentMessage& request);
    // Cancels the selection still waiting for the content agent and answers it.
    void supersedePending();

    ContentProvider& content_;
    MessageSender& sender_;
    std::optional<PendingSelection> pending_;  // bus controller thread only
};

}  // namespace kestrane::audioagent
