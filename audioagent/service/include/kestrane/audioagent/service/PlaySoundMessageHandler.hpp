#pragma once

#include "kestrane/audioagent/PlaySoundSettings.hpp"
#include "kestrane/audioagent/service/AgentMessageHandler.hpp"
#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/audioagent/service/MessageSender.hpp"

#include <filesystem>

namespace kestrane::audioagent {

struct ParsedPlaySound {
    PlaySoundSettings settings;
    bool optionsGiven = false;
};

Result<ParsedPlaySound> parsePlaySoundSettings(const nlohmann::json& object);
// The content reply's first "audio" asset's file name, confined to the assets folder: absolute names,
// root names and ".." are refused (12). Throws Error.
std::filesystem::path findAudioAssetFileName(const AgentMessage& reply);
// Throws Error.
PlaySoundOptions parseContentSoundOptions(const nlohmann::json& options);

// "playSound": plays a sound file given by path at once, or asks the content agent for the sound and
// answers when it replies.
class PlaySoundMessageHandler final : public AudioProcessingMessageHandler {
public:
    PlaySoundMessageHandler(AudioProcessingEngine& engine, ContentProvider& content, MessageSender& sender)
        : AudioProcessingMessageHandler("playSound", engine), content_(content), sender_(sender) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
    agents::bus::Message playSound(const PlaySoundSettings& settings, const AgentMessage& request);
    void onResourceAssets(const AgentMessage& request, PlaySoundSettings settings, bool optionsGiven,
                          Result<AgentMessage> reply);

    ContentProvider& content_;
    MessageSender& sender_;
};

// "updateSoundVolume": the volume of a playing sound.
class UpdateSoundVolumeMessageHandler final : public AudioProcessingMessageHandler {
public:
    explicit UpdateSoundVolumeMessageHandler(AudioProcessingEngine& engine)
        : AudioProcessingMessageHandler("updateSoundVolume", engine) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
};

}  // namespace kestrane::audioagent
