#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/common/JsonUtils.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kestrane::cdsa::domain {

using common::InvalidFormatException;
namespace JsonUtils = common::JsonUtils;

namespace {

CacheItemStatus readCacheStatus(const nlohmann::json& object) {
    if (!object.contains("cacheStatus"))
        return CacheItemStatus::Miss;
    return enumFromNumber<CacheItemStatus>(JsonUtils::parseUInt(object, "cacheStatus"));
}

std::string_view nameOrRefuse(std::optional<std::string_view> name) {
    if (!name)
        throw InvalidFormatException("key is not valid");
    return *name;
}

// The array under a key that must be present and be an array.
const nlohmann::json& requiredArray(const nlohmann::json& object, const char* key) { return object.at(key); }

// Any JSON number, or a boolean as 0 or 1; other kinds raise the JSON library's type error.
float readDuration(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? 1.0F : 0.0F;
    return value.get<float>();
}

void requireArrays(const nlohmann::json& object) {
    for (const char* key : {"tags", "assets", "dependencies"}) {
        if (!object.contains(key))
            throw InvalidFormatException(fmt::format("cannot find field '{}'", key));
    }
    for (const char* key : {"tags", "assets", "dependencies"}) {
        if (!object.at(key).is_array())
            throw InvalidFormatException(fmt::format("field '{}Field' is not an array", key));
    }
}

}  // namespace

ResourceManifest ResourceJsonAdapter::resourceManifestFromJson(const nlohmann::json& object) {
    if (!object.is_object() || !object.contains("id")) {
        throw messages::MessageHandlerException(-95, "Must be resource id in request");
    }
    ResourceManifest manifest;
    manifest.id = JsonUtils::parseUuid(object, "id");
    manifest.manifestFormatVersion = JsonUtils::parseSemver(object, "manifestFormatVersion");
    const std::string typeName = JsonUtils::parseString(object, "type");
    manifest.name = JsonUtils::parseString(object, "name");
    manifest.description = JsonUtils::parseString(object, "description");
    manifest.custom = JsonUtils::parseBool(object, "custom");
    if (object.contains("favorite"))
        manifest.favorite = JsonUtils::parseBool(object, "favorite");

    requireArrays(object);
    for (const auto& tag : requiredArray(object, "tags")) {
        if (!tag.is_string())
            throw InvalidFormatException("items inside field 'tags' are not strings");
        manifest.tags.push_back(tag.get<std::string>());
    }
    for (const auto& asset : requiredArray(object, "assets")) {
        try {
            manifest.assets.push_back(JsonUtils::parseAssetManifest(asset));
        } catch (const std::logic_error& error) {
            const std::string assetText = asset.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            sendExceptionReport("ResourceJsonAdapter::resourceManifestFromJson()", "asset [{}] error[{}]", assetText,
                                error.what());
            throw InvalidFormatException(fmt::format(
                "ResourceJsonAdapter::resourceManifestFromJson() asset [{}] error[{}]", assetText, error.what()));
        }
    }
    for (const auto& dependency : requiredArray(object, "dependencies")) {
        manifest.dependencies.push_back(Guid::fromText(dependency.get<std::string>()));
    }
    manifest.cacheStatus = readCacheStatus(object);
    manifest.type = enumFromName<ResourceType>(typeName);
    manifest.duration = object.contains("duration") ? readDuration(object.at("duration")) : 0.0F;

    manifest.options = nlohmann::json::object();
    if (manifest.type == ResourceType::voice && object.contains("parameters")) {
        manifest.options = nlohmann::json{{"parameters", object.at("parameters")}};
    } else if (object.contains("options")) {
        manifest.options = object.at("options");
    }
    return manifest;
}

nlohmann::json ResourceJsonAdapter::resourceManifestToJson(const ResourceManifest& manifest) {
    nlohmann::json object = nlohmann::json::object();
    object["id"] = manifest.id.toString();
    object["type"] = nameOrRefuse(enumName(manifest.type));
    object["manifestFormatVersion"] = manifest.manifestFormatVersion.toString();
    object["name"] = manifest.name;
    object["description"] = manifest.description;
    object["tags"] = manifest.tags;
    object["cacheStatus"] = enumName(manifest.cacheStatus).value_or("");
    object["custom"] = manifest.custom;
    object["favorite"] = manifest.favorite;
    auto& assets = object["assets"] = nlohmann::json::array();
    for (const auto& asset : manifest.assets) {
        try {
            assets.push_back(JsonUtils::assetManifestToJson(asset));
        } catch (const std::logic_error& error) {
            sendExceptionReport("ResourceJsonAdapter::resourceManifestToJson()", "error[{}]", error.what());
            throw InvalidFormatException(
                fmt::format("ResourceJsonAdapter::resourceManifestToJson() error[{}]", error.what()));
        }
    }
    auto& dependencies = object["dependencies"] = nlohmann::json::array();
    for (const auto& dependency : manifest.dependencies)
        dependencies.push_back(dependency.toString());

    if (manifest.type == ResourceType::sound) {
        object["duration"] = static_cast<double>(manifest.duration.value_or(0.0F));
        object["options"] = manifest.options;
    } else if (manifest.type == ResourceType::voice && manifest.options.is_object() &&
               manifest.options.contains("parameters")) {
        object["parameters"] = manifest.options.at("parameters");
    }
    return object;
}

}  // namespace kestrane::cdsa::domain

namespace kestrane::cdsa::common::JsonUtils {

using namespace domain;

AssetManifest parseAssetManifest(const nlohmann::json& object) {
    AssetManifest manifest;
    manifest.id = parseUuid(object, "id");
    manifest.hash = parseString(object, "hash");
    manifest.updatedAt = parseString(object, "updatedAt");
    manifest.type = parseAssetType(parseString(object, "type"));
    manifest.url = parseString(object, "url");
    manifest.name = parseString(object, "name");
    manifest.isPrivate = parseBool(object, "isPrivate");
    if (object.contains("synchronized"))
        manifest.synchronized = parseBool(object, "synchronized");
    // The length the service declares bounds the download.
    if (object.contains("size"))
        manifest.size = parseUInt64(object, "size");
    manifest.cacheStatus = readCacheStatus(object);
    return manifest;
}

nlohmann::json assetManifestToJson(const AssetManifest& manifest) {
    nlohmann::json object = assetKeyToJson(manifest.key());
    object["updatedAt"] = manifest.updatedAt;
    object["type"] = nameOrRefuse(enumName(manifest.type));
    object["url"] = manifest.url;
    object["name"] = manifest.name;
    object["isPrivate"] = manifest.isPrivate;
    object["cacheStatus"] = enumName(manifest.cacheStatus).value_or("");
    if (manifest.type == AssetType::audio)
        object["synchronized"] = manifest.synchronized;
    return object;
}

AssetKey parseAssetKey(const nlohmann::json& object) {
    AssetKey key;
    key.id = parseUuid(object, "id");
    key.hash = parseString(object, "hash");
    return key;
}

nlohmann::json assetKeyToJson(const AssetKey& key) {
    return nlohmann::json{{"id", key.id.toString()}, {"hash", key.hash}};
}

AssetType parseAssetType(std::string_view name) { return enumFromName<AssetType>(name); }

}  // namespace kestrane::cdsa::common::JsonUtils
