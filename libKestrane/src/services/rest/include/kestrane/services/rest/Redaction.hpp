#pragma once

#include "kestrane/json/Json.hpp"

#include <string>
#include <string_view>

namespace kestrane::rest {

// What a log line, breadcrumb or crash event shows in place of a secret.
inline constexpr std::string_view kRedacted = "********";

// A copy in which every member that can hold a secret (tokens, codes, authorization, client secret,
// password; names compared without case) and every text shaped like a signed token is kRedacted, at any
// depth. Every log site that can see a message or a reply writes this form.
nlohmann::json redacted(const nlohmann::json& value);

// Text that may hold JSON: redacted when it parses, else kRedacted when it holds a token-shaped word,
// else unchanged.
std::string redactedText(std::string_view text);

}  // namespace kestrane::rest
