#pragma once

#include "kestrane/bus/MessageId.hpp"
#include "kestrane/bus/SemanticVersion.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Typed readers of one field of a JSON object. Every refusal is an InvalidFormatException whose text
// names the key; the object is never changed.
namespace kestrane::cdsa::common::JsonUtils {

using Validator = std::function<void(nlohmann::json)>;

// A copy of the value under the key; "cannot find field <key>" when the value is no object or lacks it.
nlohmann::json parseJson(const nlohmann::json& object, const std::string& key);

// The value under the key, checked by the validator, converted to T.
template <typename T>
T parseValue(const nlohmann::json& object, const std::string& key, const Validator& validator);

std::string parseString(const nlohmann::json& object, const std::string& key);
std::optional<std::string> parseOptionalString(const nlohmann::json& object, const std::string& key);
bool parseBool(const nlohmann::json& object, const std::string& key);
float parseFloat(const nlohmann::json& object, const std::string& key);
// Unsigned JSON numbers only; the low 32 bits of larger ones.
std::uint32_t parseUInt(const nlohmann::json& object, const std::string& key);
std::uint64_t parseUInt64(const nlohmann::json& object, const std::string& key);
agents::bus::SemanticVersion parseSemver(const nlohmann::json& object, const std::string& key);
// A GUID text; anything from the first "|" on is ignored; the nil GUID is refused.
agents::bus::Uuid parseUuid(const nlohmann::json& object, const std::string& key);
// As parseUuid, keeping the GUID's text as written (without what follows a "|").
agents::bus::MessageId parseMessageId(const nlohmann::json& object, const std::string& key);

}  // namespace kestrane::cdsa::common::JsonUtils

namespace kestrane::cdsa::common {

// A copy of the whole configuration for the path "$" or the empty path; null for any other path.
nlohmann::json getConfigSection(const nlohmann::json& configuration, const std::string& path);

}  // namespace kestrane::cdsa::common
