#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/voices/VoicePackageList.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::core {

// The textual pre-pass of XML voice documents: inside tags, placeholders in quoted values are
// substituted and unquoted attribute values are put in quotes. Text outside tags is left alone.
std::string preprocessVoiceXml(std::string_view text, std::string_view substitutionText);

// An XML voice document as the JSON voice format: an object whose document member holds the header
// and the voice section. Null when the XML does not parse or has no voice element.
nlohmann::json convertVoiceXml(std::string_view text);

// Reads a voice document (XML or JSON, base64 or plain) up to its voice section, which it returns.
// Related documents named by an XML header are appended to packageList. Throws
// kestrane::exceptions::IncorrectFormatException when the document is not a voice; path (may be empty)
// only names the document in that message.
nlohmann::json readVoiceDocument(VoicePackageList& packageList, const std::filesystem::path& path,
                                 std::string_view text, bool base64Flag, std::string_view substitutionText);

}  // namespace kestrane::core
