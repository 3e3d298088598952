#pragma once

#include "kestrane/audioagent/AudioDevice.hpp"
#include "kestrane/audioagent/Error.hpp"
#include "kestrane/json/Json.hpp"

#include <optional>

namespace kestrane::audioagent {

// The objects of "AudioStreamChanged" and the JSON form of a device.
nlohmann::json audioDeviceJson(const AudioDevice& device);
nlohmann::json streamStartedPayload(const StreamDevices& devices);
nlohmann::json streamFailedPayload(const Error& error, const std::optional<StreamDevices>& devices);
nlohmann::json streamStoppedPayload(StreamFinishedReason reason, const std::optional<StreamDevices>& devices);

}  // namespace kestrane::audioagent
