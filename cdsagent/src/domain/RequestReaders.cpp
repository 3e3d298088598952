#include "kestrane/cdsagent/domain/RequestReaders.hpp"

#include "kestrane/cdsagent/common/JsonExceptions.hpp"
#include "kestrane/cdsagent/common/JsonUtils.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"

#include <fmt/format.h>

namespace kestrane::cdsa::domain {

namespace JsonUtils = common::JsonUtils;
using messages::MessageHandlerException;

namespace {

constexpr std::int32_t kBadRequest = -95;

bool hasMember(const nlohmann::json& object, const std::string& key) {
    return object.is_object() && object.contains(key);
}

template <typename Read>
auto readEntries(const CDSAMessage& request, Read read) {
    const nlohmann::json& object = request.envelope.object.value();
    std::vector<decltype(read(object))> entries;
    if (object.is_array() || object.is_object()) {
        for (const auto& entry : object)
            entries.push_back(read(entry));
    } else if (!object.is_null()) {
        entries.push_back(read(object));
    }
    return entries;
}

std::string requireText(const nlohmann::json& object, const std::string& key, const char* refusal) {
    if (!hasMember(object, key))
        throw MessageHandlerException(kBadRequest, refusal);
    return JsonUtils::parseString(object, key);
}

}  // namespace

void requireObject(const CDSAMessage& request) {
    if (!request.envelope.object)
        throw MessageHandlerException(kBadRequest, "Invalid object");
}

void requireArrayObject(const CDSAMessage& request) {
    if (!request.envelope.object || !request.envelope.object->is_array())
        throw MessageHandlerException(kBadRequest, "Invalid array");
}

std::vector<AssetKey> readAssetRequests(const CDSAMessage& request) {
    return readEntries(request, [](const nlohmann::json& entry) { return JsonUtils::parseAssetKey(entry); });
}

std::vector<Guid> readResourceIdRequests(const CDSAMessage& request) {
    return readEntries(request, [](const nlohmann::json& entry) { return readResourceId(entry); });
}

bool isDownloadAssetsRequested(const CDSAMessage& request) {
    if (!request.envelope.object || !request.envelope.object->is_object())
        return true;
    const auto& object = *request.envelope.object;
    return object.contains("downloadAssets") ? object.at("downloadAssets").get<bool>() : true;
}

Guid requireUuidField(const nlohmann::json& object, const std::string& key) {
    if (!hasMember(object, key))
        throw MessageHandlerException(kBadRequest, fmt::format("Request must have a '{}'", key));
    return JsonUtils::parseUuid(object, key);
}

std::string requireResourceName(const nlohmann::json& object) {
    return requireText(object, "name", "Request must have a resource name");
}

std::string requireDescription(const nlohmann::json& object) {
    return requireText(object, "description", "Request must have a description");
}

std::string requireIcon(const nlohmann::json& object) {
    return requireText(object, "icon", "Request must have an icon");
}

Guid readResourceId(const nlohmann::json& entry) {
    if (!hasMember(entry, "id"))
        throw MessageHandlerException(kBadRequest, "Must be resource id in request");
    return JsonUtils::parseUuid(entry, "id");
}

CustomSoundAudio readCustomSoundAudio(const nlohmann::json& object) {
    if (!hasMember(object, "audio"))
        throw common::InvalidFormatException("cannot find field 'audio'");
    const nlohmann::json audio = object.at("audio");
    CustomSoundAudio result;
    result.duration = JsonUtils::parseFloat(audio, "duration");
    result.path = JsonUtils::parseString(audio, "path");
    result.filename = JsonUtils::parseString(audio, "filename");
    result.hash = JsonUtils::parseString(audio, "hash");
    return result;
}

}  // namespace kestrane::cdsa::domain
