#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kestrane::tools {

// The object of a StartAudioStreaming command.
struct StreamDeviceChoice {
    std::int32_t inputDeviceId = -1;
    std::int32_t virtualDeviceId = -1;
    std::int32_t monitorDeviceId = -1;
};

// Finds the devices of a StartAudioStreaming in a getAudioDevices reply's "devices": the input among the
// sources and the monitor among the sinks, each by its id or by its name (the sound server's or the one
// users see); the monitor defaults to the default sink, and the virtual microphone is the agent's sink.
// Returns the choice, or a text saying what was not found.
std::variant<StreamDeviceChoice, std::string> chooseStreamDevices(const nlohmann::json& devices,
                                                                  const std::string& input,
                                                                  const std::optional<std::string>& monitor);

}  // namespace kestrane::tools
