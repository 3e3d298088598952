#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string>

// Checks of what a request names before anything reaches the service or the file system. A refusal is
// MessageHandlerException kMalformedRequest, answered on Errors.
namespace kestrane::cdsa::domain::messages::handlers {

inline constexpr std::int32_t kMalformedRequest = -95;

// The GUID in the string member; -95 "Request must have a '<key>'" when the text is no GUID, which
// would otherwise reach the service, or an announcement, as the all-zero one. A missing member or one
// that is not a string fails with the JSON library's error.
Guid requireGuidText(const nlohmann::json& object, const std::string& key);

// Whether a name from a request is a bare file name of the download folder: not empty, no folder part,
// not "." or "..". Anything else could name a file elsewhere.
bool isPlainFileName(const std::string& name);

}  // namespace kestrane::cdsa::domain::messages::handlers
