#include "kestrane/audioagent/service/GetAudioDevicesMessageHandler.hpp"

#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/audioagent/service/StreamEventPayloads.hpp"

#include <spdlog/spdlog.h>
#include <utility>

namespace kestrane::audioagent {

std::optional<agents::bus::Message> GetAudioDevicesMessageHandler::body(const AgentMessage& request) {
    nlohmann::json devices = nlohmann::json::array();
    try {
        for (const auto& device : enumerator_.devices())
            devices.push_back(audioDeviceJson(device));
    } catch (const NoSoundServer& error) {
        if (!std::exchange(toldNoServer_, true))
            spdlog::info("[GetAudioDevicesMessageHandler] There is no sound server yet: device lists are answered "
                         "with an error until it is there");
        return makeErrorReply(request,
                              {ErrorCode::DeviceOrStreamFailure, std::string("Can't list the audio devices: ") + error.what()},
                              spdlog::level::debug);
    } catch (const PulseAudioError& error) {
        throw Error(ErrorCode::DeviceOrStreamFailure, std::string("Can't list the audio devices: ") + error.what());
    }
    toldNoServer_ = false;
    return makeReplyWithObject(request, {{"devices", std::move(devices)}});
}

}  // namespace kestrane::audioagent
