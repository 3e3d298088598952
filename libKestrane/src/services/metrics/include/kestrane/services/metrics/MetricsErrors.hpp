#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string_view>

namespace kestrane::metrics {

enum class MetricsError : std::uint8_t {
    Unknown = 0,
    NoObject = 1,
    NoEventName = 2,
    NoEventProperties = 3,
    NoDevices = 4,
    IncompleteSoundHit = 5,
};

std::string_view describe(MetricsError code);

// Logs the code's description as an error and captures one crash-report event naming the code, the
// message type and the message. Never throws.
void reportMessageError(std::string_view messageType, const nlohmann::json& message, MetricsError code);

}  // namespace kestrane::metrics
