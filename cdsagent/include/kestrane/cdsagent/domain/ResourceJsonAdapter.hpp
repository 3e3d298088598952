#pragma once

#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/json/Json.hpp"

#include <string_view>

// The JSON forms of the content manifests. They are not symmetric: a cache status is read as a number
// and written as its name, and "duration", "options" and "parameters" are read for every resource but
// written for one resource type only.
namespace kestrane::cdsa::domain {

namespace ResourceJsonAdapter {
ResourceManifest resourceManifestFromJson(const nlohmann::json& object);
nlohmann::json resourceManifestToJson(const ResourceManifest& manifest);
}  // namespace ResourceJsonAdapter

}  // namespace kestrane::cdsa::domain

namespace kestrane::cdsa::common::JsonUtils {
domain::AssetManifest parseAssetManifest(const nlohmann::json& object);
nlohmann::json assetManifestToJson(const domain::AssetManifest& manifest);
domain::AssetKey parseAssetKey(const nlohmann::json& object);
nlohmann::json assetKeyToJson(const domain::AssetKey& key);
domain::AssetType parseAssetType(std::string_view name);
}  // namespace kestrane::cdsa::common::JsonUtils
