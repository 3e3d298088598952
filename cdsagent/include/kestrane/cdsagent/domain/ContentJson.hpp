#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/json/Json.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The text forms identifiers, resource types and identifier lists take in messages and queries.
namespace kestrane::cdsa::domain {

// One entry of a custom voice's parameter list.
struct CustomVoiceParameter {
    std::string name;
    nlohmann::json value;
};

// A JSON string with the identifier's lower-case 8-4-4-4-12 text.
nlohmann::json guidToJson(const Guid& id);
// "voice", "sound", "collection"; the empty text for any other value.
std::string resourceTypeText(ResourceType type);
// [{"name": ..., "value": ...}, ...]; [] for an empty list.
nlohmann::json customVoiceParametersToJson(const std::vector<CustomVoiceParameter>& parameters);
// The start text followed by each identifier's text, each preceded by "," unless the text is still empty.
std::string joinIds(std::span<const Guid> ids, std::string start);
// Consecutive batches of at most batchSize (at least 1) identifiers; none for an empty list.
std::vector<std::vector<Guid>> splitIntoBatches(const std::vector<Guid>& ids, std::size_t batchSize);

}  // namespace kestrane::cdsa::domain
