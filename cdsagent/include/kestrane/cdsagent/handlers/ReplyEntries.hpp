#pragma once

#include "kestrane/bus/Uuid.hpp"
#include "kestrane/cdsagent/domain/CDSAMessage.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// The compact resource and asset entries the resource queries answer with, the two collections every
// user has, and the tests that decide which resources the full listing shows.
namespace kestrane::cdsa::domain::messages::handlers {

// The built-in collections' fixed ids.
inline constexpr std::string_view kFavoritesCollectionId = "00000000-0000-4000-a000-000000000001";
inline constexpr std::string_view kMyVoicesCollectionId = "00000000-0000-4000-a000-000000000002";

// Display fields with an empty "assets" array; a sound adds "duration" and "options", a voice whose
// options hold "parameters" adds that member.
nlohmann::json resourceEntryToJson(const ResourceManifest& resource);
nlohmann::json assetEntryToJson(const AssetManifest& asset);
// Appends the asset's entry to entry["assets"]. With attach, the payload travels as the reply's next raw
// data part and the entry names its index and cache status; an asset without payload is then left out.
void appendAssetEntry(const AssetManifest& asset, nlohmann::json& entry, const std::vector<std::uint8_t>& payload,
                      CDSAMessage& reply, const agents::bus::Uuid& taskId, bool attach, std::string_view tag);
// A listed resource below UIAvailable becomes UIAvailable, in the record and in the resources cache;
// true when it changed.
bool markUiAvailable(ResourceManifest& resource);

ResourceManifest favoritesCollection();
ResourceManifest myVoicesCollection();

bool isCustomVoiceResource(const ResourceManifest& resource);
bool isFavoriteVoiceOrSound(const ResourceManifest& resource);
// False for a custom sound whose unsynchronized audio file is missing from the download folder.
bool hasLocalCustomSoundFiles(const ResourceManifest& resource);

// The full listing's entries: a resource with every asset entry (its status raised as listed), and a
// collection with "voices" and "sounds" of its members in order; the caller's members keep their status.
nlohmann::json resourceEntryWithAssets(ResourceManifest resource);
nlohmann::json collectionEntryWithResources(ResourceManifest collection, const std::vector<ResourceManifest>& members);

}  // namespace kestrane::cdsa::domain::messages::handlers
