#pragma once

#include "kestrane/json/Json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::agents::bus {

// Reads the JSON frame of a bus message into the value nlohmann::json::parse would give: no value
// when the text is no valid JSON. Throws MessageFormatError when arrays and objects nest deeper than
// kMaxEnvelopeDepth. Every bus participant reads every message, so this is on the bus's hot path.
std::optional<nlohmann::json> readEnvelopeJson(std::string_view text);

// Appends the text dump() gives for `payload` to `out`; throws as dump() does for invalid UTF-8.
void writeEnvelopeJson(const nlohmann::json& payload, std::string& out);

}  // namespace kestrane::agents::bus
