// The requests that change the user's content on the content service: custom sounds, voices and
// collections, favourites and community content.
#include "kestrane/cdsagent/data/datasources/RESTResourceDatasource.hpp"

#include "kestrane/cdsagent/domain/ContentJson.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"
#include "kestrane/json/LogExcerpt.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace kestrane::cdsa::data::datasources {

namespace {

namespace resources = domain::datasources::resources;
using domain::Guid;
using domain::connection::CDSResponse;
using domain::connection::FormFile;
using domain::connection::Headers;
using domain::connection::Parameters;
using nlohmann::json;

std::filesystem::path fromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string toUtf8(const std::filesystem::path& path) {
    const auto text = path.generic_u8string();
    std::string converted(text.begin(), text.end());
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}

// Ids that arrive as text reach a request path only as the GUID they spell.
std::string guidText(std::string_view tag, const std::string& resourceId) {
    const auto id = Guid::fromText(resourceId);
    if (id.isNil())
        throw resources::FormatException(fmt::format("{} resource id is not a GUID: [{}]", tag, resourceId));
    return id.toString();
}

std::string jsonText(const json& value) { return value.dump(); }

}  // namespace

std::string RESTResourceDatasource::change(std::string_view tag, const std::function<std::string()>& makePath,
                                           const Send& send) {
    const auto taskId = Guid::generate();
    const auto start = domain::logTaskStart(tag, taskId, config_.cdsHost());
    const auto path = makePath();
    spdlog::debug("{} path: [{}]", tag, path);
    const auto headers = buildHeaders(tag);
    const auto response = send(path, headers);
    spdlog::debug("{} response body [{}]", tag, kestrane::json::logExcerpt(response.body));
    handleErrorResponse(tag, path, response);
    domain::logTaskStop(tag, taskId, start);
    return response.body;
}

std::filesystem::path RESTResourceDatasource::confinedLocalFile(std::string_view tag, const std::filesystem::path& path,
                                                                bool mustBeRegularFile) const {
    const auto confined = localFiles_.confine(path);
    if (!confined) {
        throw resources::FormatException(
            fmt::format("{} the local file [{}] is not inside the agent's folders", tag, toUtf8(path)));
    }
    std::error_code error;
    if (mustBeRegularFile && !std::filesystem::is_regular_file(*confined, error)) {
        throw resources::FormatException(
            fmt::format("{} the local file [{}] is not a regular file", tag, toUtf8(path)));
    }
    return *confined;
}

std::vector<FormFile> RESTResourceDatasource::iconPart(std::string_view tag, const std::optional<std::string>& icon,
                                                       const std::optional<std::string>& remoteStem) const {
    if (!icon || icon->empty())
        return {};
    const auto named = downloadFilePath(*icon);
    std::optional<std::string> remoteName;
    if (remoteStem)
        remoteName = *remoteStem + toUtf8(named.extension());
    return {FormFile{"icon", confinedLocalFile(tag, named, true), remoteName, std::nullopt}};
}

Guid RESTResourceDatasource::addCustomSound(const domain::CustomSoundRequest& request) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [addCustomSound]";
    const auto body = change(
        kTag, [&] { return fmt::format("/v1/content/collections/custom/{}/sounds", request.collectionId.toString()); },
        [&](const std::string& path, const Headers& headers) {
            // The file is only named in the body, but a failed request removes it.
            const auto audioFile =
                confinedLocalFile(kTag, fromUtf8(request.audio.path) / fromUtf8(request.audio.filename), false);
            const auto content = jsonText({{"name", request.name},
                                           {"description", request.description},
                                           {"duration", request.audio.duration},
                                           {"path", request.audio.path},
                                           {"filename", request.audio.filename},
                                           {"hash", request.audio.hash}});
            auto response = connection_->Post(path, {}, headers, content);
            if (!response.isSuccessStatus())
                std::filesystem::remove(audioFile);
            return response;
        });
    return parseIdResponse(body, kTag);
}

void RESTResourceDatasource::uploadCustomSoundFile(const std::string& resourceId, const std::string& fileName) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [uploadCustomSoundFile]";
    change(
        kTag, [&] { return fmt::format("/v1/content/sounds/custom/{}/audio", guidText(kTag, resourceId)); },
        [&](const std::string& path, const Headers& headers) {
            const FormFile audio{"file", confinedLocalFile(kTag, downloadFilePath(fileName), true), std::nullopt,
                                 std::nullopt};
            return connection_->postForm(path, {}, headers, {}, {audio});
        });
}

void RESTResourceDatasource::removeResource(const Guid& resourceId, const Guid& collectionId) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [removeResource]";
    change(
        kTag,
        [&] {
            return fmt::format("/v1/content/collections/custom/{}/resources/{}", collectionId.toString(),
                               resourceId.toString());
        },
        [&](const std::string& path, const Headers& headers) { return connection_->Delete(path, {}, headers); });
}

void RESTResourceDatasource::removeResource(const Guid& resourceId, domain::ResourceType type) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [removeResource]";
    const auto makePath = [&] {
        switch (type) {
            case domain::ResourceType::voice: return fmt::format("/v1/content/voices/custom/{}", resourceId.toString());
            case domain::ResourceType::collection:
                return fmt::format("/v1/content/collections/custom/{}", resourceId.toString());
            default:
                throw resources::FormatException(
                    fmt::format("Unhandled resource type {}", domain::resourceTypeText(type)));
        }
    };
    change(kTag, makePath,
           [&](const std::string& path, const Headers& headers) { return connection_->Delete(path, {}, headers); });
}

void RESTResourceDatasource::updateCustomSound(const domain::CustomSoundUpdate& update) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [updateCustomSound]";
    change(
        kTag, [&] { return fmt::format("/v1/content/sounds/custom/{}", update.resourceId.toString()); },
        [&](const std::string& path, const Headers& headers) {
            const Parameters form{{"name", update.name}, {"description", update.description}};
            return connection_->postForm(path, {}, headers, form, iconPart(kTag, update.icon, std::nullopt));
        });
}

Guid RESTResourceDatasource::createCustomVoice(const domain::CustomVoiceRequest& request) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [createCustomVoice]";
    const auto body = change(
        kTag, [] { return std::string("/v1/content/voices/custom"); },
        [&](const std::string& path, const Headers& headers) {
            Parameters form{{"name", request.name}, {"voiceParentId", request.voiceParentId.toString()}};
            if (request.parameters)
                form.emplace("parameters", jsonText(domain::customVoiceParametersToJson(*request.parameters)));
            return connection_->postForm(path, {}, headers, form, iconPart(kTag, request.icon, request.name));
        });
    return parseIdResponse(body, kTag);
}

void RESTResourceDatasource::updateCustomVoice(const domain::CustomVoiceUpdate& update) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [updateCustomVoice]";
    change(
        kTag, [&] { return fmt::format("/v1/content/voices/custom/{}", update.resourceId.toString()); },
        [&](const std::string& path, const Headers& headers) {
            Parameters form;
            if (update.name)
                form.emplace("name", *update.name);
            if (update.parameters)
                form.emplace("parameters", jsonText(domain::customVoiceParametersToJson(*update.parameters)));
            return connection_->postForm(path, {}, headers, form, iconPart(kTag, update.icon, update.name));
        });
}

void RESTResourceDatasource::modifyVoiceParameters(const domain::VoiceParametersChange& change) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [modifyVoiceParameters]";
    this->change(
        kTag, [&] { return fmt::format("/v1/content/voices/{}/parameters", change.resourceId.toString()); },
        [&](const std::string& path, const Headers& headers) {
            const auto content = jsonText({{"parameters", domain::customVoiceParametersToJson(change.parameters)}});
            return connection_->Patch(path, {}, headers, content);
        });
}

void RESTResourceDatasource::saveFavorite(const std::string& resourceId) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [saveFavorite]";
    change(
        kTag, [&] { return fmt::format("/v1/content/favorites/resources/{}", guidText(kTag, resourceId)); },
        [&](const std::string& path, const Headers& headers) { return connection_->Put(path, {}, headers, ""); });
}

void RESTResourceDatasource::deleteFavorite(const std::string& resourceId) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [deleteFavorite]";
    change(
        kTag, [&] { return fmt::format("/v1/content/favorites/resources/{}", guidText(kTag, resourceId)); },
        [&](const std::string& path, const Headers& headers) { return connection_->Delete(path, {}, headers); });
}

Guid RESTResourceDatasource::addCommunitySoundToCollection(const domain::CommunitySoundToCollectionRequest& request) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [addCommunitySoundToCollection]";
    const auto body = change(
        kTag,
        [&] { return fmt::format("/v2/solvane/content/community/sounds/{}/import", request.resourceId.toString()); },
        [&](const std::string& path, const Headers& headers) {
            return connection_->Post(path, {}, headers, jsonText({{"collectionId", request.collectionId.toString()}}));
        });
    return parseIdResponse(body, kTag);
}

Guid RESTResourceDatasource::importCommunitySound(const Guid& soundId) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [importCommunitySound]";
    const auto body = change(
        kTag, [&] { return fmt::format("/v2/content/community/sounds/{}/favorite", soundId.toString()); },
        [&](const std::string& path, const Headers& headers) { return connection_->Post(path, {}, headers, "{}"); });
    return parseIdResponse(body, kTag);
}

Guid RESTResourceDatasource::importCustomVoice(std::string_view snapshotId) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [importCustomVoice]";
    const auto body = change(
        kTag, [] { return std::string("/v1/content/voices/custom/load"); },
        [&](const std::string& path, const Headers& headers) {
            return connection_->Post(path, {}, headers, jsonText({{"snapshotId", std::string(snapshotId)}}));
        });
    return parseIdResponse(body, kTag);
}

Guid RESTResourceDatasource::addCustomCollectionImage(const Guid& collectionId, const std::filesystem::path& image) {
    static constexpr std::string_view kTag = "RESTResourceDatasource [addCustomCollectionImage]";
    change(
        kTag,
        [&] { return fmt::format("/v1/content/collections/custom/{}/assets/thumbnail", collectionId.toString()); },
        [&](const std::string& path, const Headers& headers) {
            const FormFile cover{"file", confinedLocalFile(kTag, image, true), std::nullopt, std::nullopt};
            return connection_->postForm(path, {}, headers, {}, {cover});
        });
    return collectionId;
}

}  // namespace kestrane::cdsa::data::datasources
