#pragma once

#include "kestrane/audioagent/service/AgentMessageHandler.hpp"
#include "kestrane/audioagent/service/AudioDeviceSettings.hpp"

namespace kestrane::audioagent {

// "StartAudioStreaming": stores the chosen devices and starts both streams with them.
class StartAudioStreamingMessageHandler final : public AudioPlaybackMessageHandler {
public:
    StartAudioStreamingMessageHandler(AudioPlaybackEngine& playback, AudioDeviceSettings& devices)
        : AudioPlaybackMessageHandler("StartAudioStreaming", playback), devices_(devices) {}

private:
    std::optional<agents::bus::Message> body(const AgentMessage& request) override;

    AudioDeviceSettings& devices_;
};

}  // namespace kestrane::audioagent
