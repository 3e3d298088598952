#pragma once

#include "kestrane/json/Json.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace kestrane {

// Runs one routing step of the bus service on a message that came from outside (the page, the bus).
// A failure of the JSON library is reported as "[<name>] Error while parsing json message: <error>\n<json>",
// any other as "... handling ..."; each is one error line and one custom crash-report message, and the
// message is dropped. Never throws.
void guardRouting(std::string_view name, const nlohmann::json& received, const std::function<void()>& steps);

// The JSON text of a log line: its secrets redacted, indented by 4, invalid UTF-8 replaced rather than thrown.
// Every log site of the bus service that shows a message writes it through this.
std::string indentedJson(const nlohmann::json& value);

}  // namespace kestrane
