#include "kestrane/cdsagent/handlers/ReplyEntries.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/domain/AssetFileNames.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>

namespace kestrane::cdsa::domain::messages::handlers {

namespace {

template <typename Enum>
std::string nameOrEmpty(Enum value) {
    return std::string(enumName(value).value_or(""));
}

bool isBelowUiAvailable(CacheItemStatus status) {
    return status == CacheItemStatus::Miss || status == CacheItemStatus::Downloading;
}

ResourceManifest makeDefaultCollection(std::string_view id, std::string name) {
    ResourceManifest collection;
    collection.manifestFormatVersion = *SemanticVersion::parse("1.0.0");
    collection.id = Guid::fromText(id);
    collection.type = ResourceType::collection;
    collection.name = std::move(name);
    return collection;
}

}  // namespace

nlohmann::json resourceEntryToJson(const ResourceManifest& resource) {
    nlohmann::json entry{{"id", resource.id.toString()},        {"name", resource.name},
                         {"description", resource.description}, {"tags", resource.tags},
                         {"assets", nlohmann::json::array()},   {"cacheStatus", nameOrEmpty(resource.cacheStatus)},
                         {"custom", resource.custom},           {"favorite", resource.favorite}};
    if (resource.type == ResourceType::sound) {
        entry["duration"] = resource.duration.value_or(0.0F);
        entry["options"] = resource.options;
    } else if (resource.type == ResourceType::voice && resource.options.is_object() &&
               resource.options.contains("parameters")) {
        entry["parameters"] = resource.options["parameters"];
    }
    return entry;
}

nlohmann::json assetEntryToJson(const AssetManifest& asset) {
    nlohmann::json entry{{"type", nameOrEmpty(asset.type)},
                         {"url", asset.url},
                         {"id", asset.id.toString()},
                         {"hash", asset.hash},
                         {"name", storedFileName(asset, getAgentConfig().downloadPath())}};
    if (asset.type == AssetType::audio)
        entry["synchronized"] = asset.synchronized;
    return entry;
}

void appendAssetEntry(const AssetManifest& asset, nlohmann::json& entry, const std::vector<std::uint8_t>& payload,
                      CDSAMessage& reply, const agents::bus::Uuid& taskId, bool attach, std::string_view tag) {
    if (!attach) {
        entry["assets"].push_back(assetEntryToJson(asset));
        return;
    }
    if (payload.empty())
        return;
    auto assetEntry = assetEntryToJson(asset);
    attachRawDataIndexed(assetEntry, reply, payload);
    assetEntry["cacheStatus"] = nameOrEmpty(asset.cacheStatus);
    spdlog::debug("{} async getting  cache: {} task_id: {}", tag, nameOrEmpty(asset.cacheStatus), taskId.toString());
    entry["assets"].push_back(std::move(assetEntry));
}

bool markUiAvailable(ResourceManifest& resource) {
    if (!isBelowUiAvailable(resource.cacheStatus))
        return false;
    resource.cacheStatus = CacheItemStatus::UIAvailable;
    if (auto* cache = getResourcesCache())
        cache->setCacheStatus(resource);
    return true;
}

ResourceManifest favoritesCollection() { return makeDefaultCollection(kFavoritesCollectionId, "Favorites"); }
ResourceManifest myVoicesCollection() { return makeDefaultCollection(kMyVoicesCollectionId, "My Voices"); }

bool isCustomVoiceResource(const ResourceManifest& resource) {
    return resource.type == ResourceType::voice && resource.custom;
}

bool isFavoriteVoiceOrSound(const ResourceManifest& resource) {
    return resource.favorite && (resource.type == ResourceType::voice || resource.type == ResourceType::sound);
}

bool hasLocalCustomSoundFiles(const ResourceManifest& resource) {
    if (resource.type != ResourceType::sound || !resource.custom)
        return true;
    const auto folder = getAgentConfig().downloadPath();
    for (const auto& asset : resource.assets) {
        if (asset.type != AssetType::audio || asset.synchronized)
            continue;
        if (!std::filesystem::exists(folder /
                                     std::filesystem::path(std::u8string(asset.name.begin(), asset.name.end()))))
            return false;
    }
    return true;
}

nlohmann::json resourceEntryWithAssets(ResourceManifest resource) {
    auto entry = resourceEntryToJson(resource);
    for (const auto& asset : resource.assets)
        entry["assets"].push_back(assetEntryToJson(asset));
    markUiAvailable(resource);
    return entry;
}

nlohmann::json collectionEntryWithResources(ResourceManifest collection, const std::vector<ResourceManifest>& members) {
    auto entry = resourceEntryWithAssets(std::move(collection));
    auto voices = nlohmann::json::array();
    auto sounds = nlohmann::json::array();
    for (const auto& member : members) {
        if (member.type == ResourceType::voice)
            voices.push_back(resourceEntryWithAssets(member));
        if (member.type == ResourceType::sound)
            sounds.push_back(resourceEntryWithAssets(member));
    }
    entry["voices"] = std::move(voices);
    entry["sounds"] = std::move(sounds);
    return entry;
}

}  // namespace kestrane::cdsa::domain::messages::handlers
