#pragma once

#include "kestrane/json/Json.hpp"

#include <string>
#include <string_view>

namespace kestrane::ws {

// Messages from controllers and account pages carry client keys, tokens and login objects; these are the
// only forms in which their texts reach the log or a crash report.

// Compact JSON with the value of every member whose name holds "key", "token", "password" or "secret"
// (any letter case), and every login object ("actionObject"), replaced by "<redacted>", at any depth.
std::string redactedForLog(const nlohmann::json& message);

// A received text that is not shown: only its size.
std::string unshownText(std::string_view text);

}  // namespace kestrane::ws
