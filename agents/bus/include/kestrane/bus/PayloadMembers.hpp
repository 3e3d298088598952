#pragma once

#include "kestrane/json/Json.hpp"

#include <string>
#include <string_view>

namespace kestrane::agents::bus {

// True when the value is an object whose member under key is a text.
bool hasTextMember(const nlohmann::json& value, std::string_view key);

// That member's text; the empty text when there is no such text member.
std::string textMember(const nlohmann::json& value, std::string_view key);

// The member under key, or null when the value is no object or has no such member (a member named but
// absent reads as null).
const nlohmann::json& memberOrNull(const nlohmann::json& value, std::string_view key);

}  // namespace kestrane::agents::bus
