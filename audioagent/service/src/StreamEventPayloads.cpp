#include "kestrane/audioagent/service/StreamEventPayloads.hpp"

namespace kestrane::audioagent {

using nlohmann::json;

namespace {

std::string_view deviceTypeName(AudioDeviceType type) {
    switch (type) {
        case AudioDeviceType::Input: return "input";
        case AudioDeviceType::Output: return "output";
    }
    return "unknown";
}

json withDevices(json payload, const std::optional<StreamDevices>& devices) {
    if (!devices)
        return payload;
    payload["inputAudioDevice"] = audioDeviceJson(devices->input);
    payload["monitorAudioDevice"] = audioDeviceJson(devices->monitor);
    payload["virtualAudioDevice"] = audioDeviceJson(devices->virtualMicrophone);
    return payload;
}

std::string_view stoppedReason(StreamFinishedReason reason, const std::optional<StreamDevices>& devices) {
    switch (reason) {
        case StreamFinishedReason::StoppedOnRequest: return "by_user";
        case StreamFinishedReason::DeviceDisconnected:
            if (devices && !(devices->input.active && devices->virtualMicrophone.active && devices->monitor.active)) {
                return "device_deactivated";
            }
            return "internal_error";
        case StreamFinishedReason::WatchdogTriggered: return "non_responsive";
    }
    return "";
}

}  // namespace

json audioDeviceJson(const AudioDevice& device) {
    return {{"id", device.id},
            {"deviceName", device.name},
            {"uniqueDeviceId", device.uniqueDeviceId},
            {"inputChannels", device.inputChannels},
            {"outputChannels", device.outputChannels},
            {"sampleRate", device.defaultSampleRate},
            {"supportedSampleRates", json(device.supportedSampleRates)},
            {"defaultDevice", device.isDefault},
            {"bluetooth", device.isBluetooth},
            {"type", deviceTypeName(device.type)},
            {"active", device.active}};
}

json streamStartedPayload(const StreamDevices& devices) { return withDevices({{"state", "started"}}, devices); }

json streamFailedPayload(const Error& error, const std::optional<StreamDevices>& devices) {
    return withDevices({{"state", "failed"}, {"stateReason", error.description}}, devices);
}

json streamStoppedPayload(StreamFinishedReason reason, const std::optional<StreamDevices>& devices) {
    auto payload = withDevices({{"state", "stopped"}}, devices);
    payload["stateReason"] = stoppedReason(reason, devices);
    return payload;
}

}  // namespace kestrane::audioagent
