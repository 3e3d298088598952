#pragma once

#include "kestrane/cdsagent/domain/ContentRequests.hpp"
#include "kestrane/json/Json.hpp"

#include <vector>

// The custom voice requests as the handlers read them from a request's "object". A value of the wrong
// JSON type fails with the JSON library's error; the refusals below fail with MessageHandlerException
// -95. A voice id that is no GUID is refused rather than sent to the service as the all-zero one, and
// an icon must be a plain file name of the download folder; an empty one counts as none.
namespace kestrane::cdsa::domain::messages::handlers {

// [{"name": string, "value": any}, ...]; anything but an array fails with the JSON library's type error.
std::vector<CustomVoiceParameter> readVoiceParameters(const nlohmann::json& parameters);

// -95 "Request must have a 'voiceParentId'" for a parent that is no GUID; "parameters" and "icon" may
// be absent or null.
CustomVoiceRequest readCustomVoiceRequest(const nlohmann::json& object);
// "resourceId" and any of "name", "parameters", "icon" (absent or null: unchanged); -95 "There are
// nothing to update" for an id that is no GUID or when nothing changes (an empty list is a change).
CustomVoiceUpdate readCustomVoiceUpdate(const nlohmann::json& object);
// "resourceId" (-95 "Request must have a 'resourceId'" when it is no GUID) and "parameters".
VoiceParametersChange readVoiceParametersChange(const nlohmann::json& object);

}  // namespace kestrane::cdsa::domain::messages::handlers
