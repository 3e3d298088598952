#pragma once

#include "kestrane/ai/ConfigErrors.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrane::ai {

// The readers every AI voice configuration goes through. None supplies a default: a missing member is a
// KsParseError naming it. parentName only appears in messages.

// Strict: no comments, nothing but white space after the value.
nlohmann::json parseJsonText(const std::u16string& text, const std::wstring& fileName);

const nlohmann::json& getJsonChild(const nlohmann::json& node, const std::string& parentName, const std::string& name);
const nlohmann::json& requireJsonChild(const nlohmann::json& node, const std::string& name);
const nlohmann::json& getJsonObject(const nlohmann::json& node, const std::string& parentName, const std::string& name);
std::string readJsonString(const nlohmann::json& node, const std::string& parentName, const std::string& name);
std::filesystem::path readJsonPath(const nlohmann::json& node, const std::string& parentName, const std::string& name);
// A string member taken as UTF-8 and widened, as the voices' paths are kept.
std::wstring readJsonWideText(const nlohmann::json& node, const std::string& parentName, const std::string& name);
void readJsonStringList(const nlohmann::json& node, const std::string& name, std::vector<std::string>& list);
void readJsonInt64Table(const nlohmann::json& node, const std::string& name,
                        std::vector<std::vector<std::int64_t>>& table);
float readJsonFloat(const nlohmann::json& node, const std::string& name);
std::int32_t readJsonInt(const nlohmann::json& node, const std::string& name);
std::uint64_t readJsonUInt64(const nlohmann::json& node, const std::string& name);
// A number standing for a switch: true when it is not zero once truncated to an integer, so 0.4 is off; a
// JSON boolean is refused as readJsonInt refuses it.
bool readJsonFlag(const nlohmann::json& node, const std::string& name);
// A member's name in double quotes, as the readers' messages give it.
std::string quotedJsonName(const std::string& name);
// True when the node is an object with that member.
bool hasJsonMember(const nlohmann::json& node, const char* name);

// The sections and version of a model configuration: "Error while parsing config: <name> section not found"
// when the root (or node) has no such member, and the version message when "version" is not the expected one.
const nlohmann::json& requireConfigSection(const nlohmann::json& node, const std::string& name);
void requireConfigVersion(const nlohmann::json& document, const std::string& expected);

// Converts a number as readJsonUInt64 does (wrapping signed, truncating floats).
std::uint64_t jsonNumberAsUInt64(const nlohmann::json& number);
// The JSON library's own type error 302 for anything but a number (booleans included).
void requireLibraryNumber(const nlohmann::json& value);

template <class Entry>
const Entry& lookupOrThrow(const std::unordered_map<std::string, Entry>& table, const std::string& sectionName,
                           const std::string& name) {
    const auto found = table.find(name);
    if (found == table.end()) {
        error::throwParseError("Unable to find " + name + " in " + sectionName);
    }
    return found->second;
}

}  // namespace kestrane::ai
