#pragma once

#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/AgentMessageHandler.hpp"
#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/audioagent/service/MessageSender.hpp"

#include <cstdint>
#include <memory>

namespace kestrane::audioagent {

using VoiceParameterList = AudioProcessingEngine::VoiceParameterList;

Result<VoiceParameterList> parseVoiceParameters(const nlohmann::json& value);
// Empty (and the format error logged and reported) when any element is malformed.
VoiceParameterList parseContentVoiceParameters(const std::string& voiceId, const nlohmann::json& parameters);

// "selectVoice": makes a voice the engine's current one. The description comes from the message's first
// raw data part when it has one, else from the content agent. A voice may name files of the assets folder:
// right after the start, before the content agent has named it, such a selection waits for it (at most
// ContentProvider::assetsFolderWait after the start); one that names none loads at once. While a selection
// waits and no voice has loaded yet, the microphone carries silence, and a selection that fails leaves it so
// (until a voice loads or the voice changer is switched off). Only the latest request still waiting
// is served: an earlier one is answered as cancelled.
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
    struct VoiceToLoad {
        std::string voiceId;
        std::string assetId;
        std::string assetName;
        std::string description;
        VoiceParameterList parameters;
        AgentMessage request;
    };
    // Loads the voice once the assets folder is known (or the wait for it is over).
    void loadWhenFolderKnown(VoiceToLoad voice);
    void loadVoice(const VoiceToLoad& voice);
    // Cancels the selection still waiting for the content agent or the assets folder, and answers it.
    void supersedePending();
    // A selection ended without a voice: the call keeps the voice it had, or silence where it had none
    // (another selection that waits holds the microphone already).
    void keepTheCallOffTheRawMicrophone();

    ContentProvider& content_;
    MessageSender& sender_;
    // Bus controller thread only.
    std::optional<PendingSelection> pending_;
    std::optional<AgentMessage> waitingForFolder_;
    std::uint64_t folderWaitTicket_ = 0;
    // Ends with the handler: a wait for the folder that ends later finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrane::audioagent
