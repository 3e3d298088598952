#pragma once

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// Reading the members of a message payload the way every desktop service reads them: wrong types throw the
// JSON library's own type errors, which the client's dispatch reports.
namespace kestrane::payload {

// The member of an object payload, null when absent; a payload that is no object throws the library's
// member-access error.
const nlohmann::json& member(const nlohmann::json& payload, std::string_view key);

// A text member; anything else, an absent member included, throws "type must be string, but is ...".
std::string text(const nlohmann::json& payload, std::string_view key);

// A text member when the payload has it, else the empty text (also for a payload that is no object); a
// member that is there and no text still throws.
std::string textIfPresent(const nlohmann::json& payload, std::string_view key);

// A JSON number (truncated toward zero) or boolean (1 or 0) as a 32-bit integer; anything else throws
// "type must be number, but is ...", a number beyond the 32-bit range throws std::out_of_range naming it.
std::int32_t int32(const nlohmann::json& value);
std::int32_t int32(const nlohmann::json& payload, std::string_view key);

}  // namespace kestrane::payload
