#pragma once

#include "kestrane/audioagent/PlaySoundSettings.hpp"
#include "kestrane/audioagent/service/AgentMessageHandler.hpp"
#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/audioagent/service/MessageSender.hpp"
#include "kestrane/audioagent/service/SoundRequestQueue.hpp"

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

// "playSound": plays a sound file given by path, or asks the content agent for the sound first. The file
// is decoded on the sound request queue, and the answer goes out when it is playing or refused.
class PlaySoundMessageHandler final : public AudioProcessingMessageHandler {
public:
    PlaySoundMessageHandler(AudioProcessingEngine& engine, ContentProvider& content, MessageSender& sender,
                            SoundRequestQueue& queue)
        : AudioProcessingMessageHandler("playSound", engine), content_(content), sender_(sender), queue_(queue) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
    // Empty once queued; the refusal when the queue is full.
    std::optional<agents::bus::Message> queuePlay(const PlaySoundSettings& settings, const AgentMessage& request);
    void onResourceAssets(const AgentMessage& request, PlaySoundSettings settings, bool optionsGiven,
                          Result<AgentMessage> reply);

    ContentProvider& content_;
    MessageSender& sender_;
    SoundRequestQueue& queue_;
};

// "updateSoundVolume": the volume of a playing sound, set on the sound request queue after the plays
// asked for before it.
class UpdateSoundVolumeMessageHandler final : public AudioProcessingMessageHandler {
public:
    UpdateSoundVolumeMessageHandler(AudioProcessingEngine& engine, MessageSender& sender, SoundRequestQueue& queue)
        : AudioProcessingMessageHandler("updateSoundVolume", engine), sender_(sender), queue_(queue) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;

    MessageSender& sender_;
    SoundRequestQueue& queue_;
};

}  // namespace kestrane::audioagent
