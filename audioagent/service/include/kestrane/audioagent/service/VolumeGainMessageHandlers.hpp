/*
 * Maps a gain's text name to its type and declares the two bus commands that read and set one
 * gain; both handlers add no state of their own and reach the engine through their base class. A
 * name in another case, such as "Input", gives an empty optional.
 */
#pragma once

#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/service/AgentMessageHandler.hpp"

#include <optional>
#include <string_view>

namespace kestrane::audioagent {

// "input", "monitor", "streaming", "voiceChanger" (exact, case-sensitive).
std::optional<VolumeGainType> findVolumeGainType(std::string_view text);

// "GetVolumeGain": {"value": gain} of one gain type.
class GetVolumeGainMessageHandler final : public AudioProcessingMessageHandler {
public:
    explicit GetVolumeGainMessageHandler(AudioProcessingEngine& engine)
        : AudioProcessingMessageHandler("GetVolumeGain", engine) {}

private:
    // Keeps the base class's objectRequired(), unlike getVoiceParameters, as the request has to
    // say which gain it wants.
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
};

// "SetVolumeGain": sets one gain type.
class SetVolumeGainMessageHandler final : public AudioProcessingMessageHandler {
public:
    explicit SetVolumeGainMessageHandler(AudioProcessingEngine& engine)
        : AudioProcessingMessageHandler("SetVolumeGain", engine) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;
};

}  // namespace kestrane::audioagent
