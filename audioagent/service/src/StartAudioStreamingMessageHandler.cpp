#include "kestrane/audioagent/service/StartAudioStreamingMessageHandler.hpp"

#include "kestrane/audioagent/AudioPlaybackEngine.hpp"

namespace kestrane::audioagent {

std::optional<agents::bus::Message> StartAudioStreamingMessageHandler::body(const AgentMessage& request) {
    const auto input = valueOrThrow(readRequiredInt(*request.object, "inputDeviceId"));
    const auto virtualDevice = valueOrThrow(readRequiredInt(*request.object, "virtualDeviceId"));
    const auto monitor = valueOrThrow(readRequiredInt(*request.object, "monitorDeviceId"));
    devices_.inputDeviceId = input;
    devices_.virtualDeviceId = virtualDevice;
    devices_.monitorDeviceId = monitor;
    valueOrThrow(playback_.startStreaming(input, virtualDevice, monitor));
    return makeReply(request);
}

}  // namespace kestrane::audioagent
