#include "kestrane/audioagent/service/GetAudioDevicesMessageHandler.hpp"

#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/audioagent/service/StreamEventPayloads.hpp"

namespace kestrane::audioagent {

std::optional<agents::bus::Message> GetAudioDevicesMessageHandler::body(const AgentMessage& request) {
    nlohmann::json devices = nlohmann::json::array();
    try {
        for (const auto& device : enumerator_.devices())
            devices.push_back(audioDeviceJson(device));
    } catch (const PulseAudioError& error) {
        throw Error(ErrorCode::DeviceOrStreamFailure, std::string("Can't list the audio devices: ") + error.what());
    }
    return makeReplyWithObject(request, {{"devices", std::move(devices)}});
}

}  // namespace kestrane::audioagent
