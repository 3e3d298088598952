/*
 * Answers controllers' requests for the picture of a sound or a voice. getBitmap turns the
 * resource id into an icon reference and looks in the cache directory; a file found there is sent
 * at once, otherwise the request is parked and a download is asked for.
 * onNotifyAssetAvailableEvent picks up from there when the asset arrives, reading the file once
 * and answering the requests parked under its id. Both paths build their answer in
 * sendGetBitmapResponse, which sends it through the request's own sender, so getBitmap itself
 * returns no value.
 */
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/websocket/AppVersion.hpp"
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/IconFiles.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane::ws::control_api {
namespace {

using nlohmann::json;

// The resource an icon request names: a sound's "memeId" before a voice's "voiceID".
std::string requestedAssetId(const json& payload) {
    if (payload.contains("memeId"))
        return payload.at("memeId").get<std::string>();
    if (payload.contains("voiceID"))
        return payload.at("voiceID").get<std::string>();
    return {};
}

}  // namespace

std::optional<nlohmann::json> ControlApiDataRequester::getBitmap(const MessageData& messageData) {
    // readRequest throws when the id, action or payload is missing, so the checks below deal only
    // with what is inside the payload.
    const auto request = readRequest(messageData.payload);
    const auto& payload = request.payload;
    if (!payload.is_object() || (!payload.contains("memeId") && !payload.contains("voiceID"))) {
        reportError("Invalid getBitMap request", "No proper meme or voice id set");
        return std::nullopt;
    }
    const std::string resourceId = requestedAssetId(payload);
    // A voice reply needs its "voiceID" as text; checked now rather than when the asset arrives.
    if (payload.contains("voiceID"))
        payload.at("voiceID").get<std::string>();
    // The table is filled by onGetAllResourcesResponse, so a resource without an icon asset, or
    // one asked for before the first catalogue, ends here.
    const auto reference = iconReferences_.find(resourceId);
    if (reference == iconReferences_.end()) {
        reportError("getBitmap() of uncached resource",
                    fmt::format("Unable to find cached resource {}: {}", resourceId, messageData.payload.dump()));
        return std::nullopt;
    }
    const IconReference icon = reference->second;
    const auto lookup = readIcon(environment_.cacheDirectory, icon.name, kMaxIconFileBytes);
    // A refused icon is reported and not downloaded; only an absent one goes on to the download
    // below.
    if (const auto* refused = std::get_if<IconRefused>(&lookup)) {
        reportError("getBitmap() refused icon", refused->reason);
        return std::nullopt;
    }
    if (const auto* file = std::get_if<IconFile>(&lookup)) {
        spdlog::info("ControlApiDataRequester::getBitmap() {} found in disk, skipping download", icon.id);
        // Only a failure to send is caught here; other exceptions, such as those from JSON access,
        // pass to the caller.
        try {
            sendGetBitmapResponse(messageData, file->path, file->base64, file->bytes);
        } catch (const except::WebSocketMessageSenderException& error) {
            spdlog::error("ControlApiDataRequester::getBitmap() sending error: [{}]", error.what());
        }
        return std::nullopt;
    }
    // Requests are parked under the icon's id and not the resource's, because the arrival event
    // names the asset. Two sounds that share an icon therefore share one download. Only the First
    // result sends the command: Joined relies on the one already sent, and Refused leaves the
    // request unparked.
    spdlog::debug("ControlApiDataRequester::getIconFromDisk() Icon not found in disk");
    // Further requests for an asset on its way wait for the same download.
    if (pendingBitmapRequests_.add(icon.id, messageData) == PendingBitmapRequests::Parked::First)
        send({{"type", "DownloadAssets"}, {"object", json::array({toJson(icon)})}});
    return std::nullopt;
}

void ControlApiDataRequester::onNotifyAssetAvailableEvent(nlohmann::json payload) {
    spdlog::debug("ControlApiDataRequester::onNotifyAssetAvailableEvent() Asset available");
    std::string assetId;
    std::string name;
    // Both members are read before anything else happens, so a malformed event leaves the parked
    // requests as they were.
    try {
        assetId = payload.at("object").at("id").get<std::string>();
        name = payload.at("object").at("name").get<std::string>();
    } catch (const json::exception& error) {
        spdlog::error("ControlApiDataRequester::onNotifyAssetAvailableEvent() malformed event: {}", error.what());
        return;
    }
    // Checked before the disk is touched, so an asset that no controller waits for costs no file
    // read.
    if (!pendingBitmapRequests_.contains(assetId)) {
        spdlog::debug("ControlApiDataRequester::onNotifyAssetAvailableEvent() No subscribers found to report to");
        return;
    }
    // The file name comes from the event, not from the stored icon reference, and passes through
    // the same checks in readIcon.
    const auto lookup = readIcon(environment_.cacheDirectory, name, kMaxIconFileBytes);
    const auto* file = std::get_if<IconFile>(&lookup);
    // The requests are not taken on this path: they stay parked, and a later event for the same
    // asset can still answer them until they expire or are cleared.
    if (file == nullptr) {
        const auto* refused = std::get_if<IconRefused>(&lookup);
        reportError("onNotifyAssetAvailableEvent() unable to read local file",
                    refused ? refused->reason
                            : fmt::format("Unable to read content for {}",
                                          (environment_.cacheDirectory / std::filesystem::u8path(name)).generic_string()));
        return;
    }
    // Each controller is answered on its own: one that has gone costs the others nothing.
    for (const auto& request : pendingBitmapRequests_.take(assetId)) {
        try {
            sendGetBitmapResponse(request, file->path, file->base64, file->bytes);
        } catch (const std::exception& error) {
            spdlog::error("ControlApiDataRequester::onNotifyAssetAvailableEvent() error: [{}]", error.what());
        }
    }
}

// Parses the request again, because a parked one is kept as the message it came in. The shape of
// the reply follows the payload: "voiceID" is tested first, so a request with both members gets
// the voice form, although requestedAssetId looked up the icon by "memeId".
void ControlApiDataRequester::sendGetBitmapResponse(const MessageData& messageData, const std::filesystem::path& path,
                                                    const std::string& content, const QByteArray& bytes) {
    const auto request = readRequest(messageData.payload);
    const auto& payload = request.payload;
    const std::string assetId = requestedAssetId(payload);
    json reply{{"actionID", request.id}, {"actionId", request.id}, {"actionType", request.action},
               {"appVersion", kAppVersion}, {"context", ""}};
    if (payload.contains("voiceID")) {
        // The selected picture is composed anew for each voice reply. If the bytes cannot be
        // decoded, the controller still gets an answer, with the default picture in the selected
        // place.
        auto selected = composeSelectedIcon(bytes);
        if (!selected) {
            reportError("onNotifyAssetAvailableEvent() could not generate selected icon",
                        fmt::format("Unable to open the icon {} to generate the selected version. The default version "
                                    "will be used.",
                                    path.generic_string()));
            selected = content;
        }
        spdlog::debug("ControlApiDataRequester::sendGetBitmapResponse(): Voice request '{}' for asset '{}'", request.id,
                      assetId);
        reply["actionObject"] = {{"result", {{"default", content}, {"selected", *selected}, {"transparent", content}}},
                                 {"voiceID", payload.at("voiceID").get<std::string>()}};
    } else if (payload.contains("memeId")) {
        spdlog::debug("ControlApiDataRequester::sendGetBitmapResponse(): Meme request '{}' for asset '{}'", request.id,
                      assetId);
        reply["actionObject"] = {{"memeId", payload.at("memeId").get<std::string>()},
                                 {"result", {{"default", content}, {"image", content}}}};
    } else {
        return;
    }
    messageData.sender->sendClientResponse(reply);
}

}  // namespace kestrane::ws::control_api
