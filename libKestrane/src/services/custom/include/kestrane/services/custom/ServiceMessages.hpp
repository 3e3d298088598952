#pragma once

#include "kestrane/json/Json.hpp"

#include <filesystem>
#include <string>

namespace kestrane {

class IBusService;

// The two ways the import services speak: app messages to the front end, commands to the content agent.
void sendToFrontEnd(IBusService& bus, nlohmann::json message);
void sendToContentAgent(IBusService& bus, nlohmann::json message);

// {"type": type, "error": {"description": description}}.
nlohmann::json errorReply(const std::string& type, const std::string& description);

// A new "tmp_<uuid>" name, the UUID in lower-case 8-4-4-4-12 form, after `prefix`.
std::string temporaryName(const std::string& prefix);

// "Converting image file to .webp:\ninput:  <input>\noutput: <output>" at debug level.
void logImageConversion(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace kestrane
