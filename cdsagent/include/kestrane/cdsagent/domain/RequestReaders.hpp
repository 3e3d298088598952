#pragma once

#include "kestrane/cdsagent/domain/CDSAMessage.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/json/Json.hpp"

#include <string>
#include <vector>

// Checks and readers of a request's "object". A missing member the request must carry fails with
// MessageHandlerException -95 naming it; a member of the wrong form fails in the typed JSON readers.
namespace kestrane::cdsa::domain {

// The local audio file of a new sound as a request describes it.
struct CustomSoundAudio {
    double duration = 0.0;
    std::string path;
    std::string filename;
    std::string hash;
};

// -95 "Invalid object" without an object.
void requireObject(const CDSAMessage& request);
// -95 "Invalid array" unless the object is a JSON array (an empty one passes).
void requireArrayObject(const CDSAMessage& request);

// One entry per element of an array object, per member value of an object, one for a scalar; an
// empty array gives an empty list.
std::vector<AssetKey> readAssetRequests(const CDSAMessage& request);
std::vector<Guid> readResourceIdRequests(const CDSAMessage& request);
// True without an object, for an object that is no JSON object, or without "downloadAssets".
bool isDownloadAssetsRequested(const CDSAMessage& request);

Guid requireUuidField(const nlohmann::json& object, const std::string& key);
std::string requireResourceName(const nlohmann::json& object);
std::string requireDescription(const nlohmann::json& object);
std::string requireIcon(const nlohmann::json& object);
Guid readResourceId(const nlohmann::json& entry);
CustomSoundAudio readCustomSoundAudio(const nlohmann::json& object);

}  // namespace kestrane::cdsa::domain
