#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kestrane::agents::bus {

// True when the value is an object whose member under key is a text.
bool hasTextMember(const nlohmann::json& value, std::string_view key);

// That member's text; the empty text when there is no such text member.
std::string textMember(const nlohmann::json& value, std::string_view key);

}  // namespace kestrane::agents::bus
