#include "kestrane/cdsagent/handlers/CustomSoundMessageHandlers.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/domain/ContentNotifications.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::int32_t kSoundWithoutAudio = -99;
constexpr std::int32_t kSoundNotUploaded = 43;
constexpr std::int32_t kSoundNotUpdated = 46;
constexpr std::int32_t kFavoriteNotSaved = 48;
constexpr std::int32_t kNotRemovedFromCollection = 53;

void sendManifest(const CDSAMessage& request, const ResourceManifest& manifest)
{
    auto reply = makeReply(request);
    reply.envelope.object = ResourceJsonAdapter::resourceManifestToJson(manifest);
    sendToBus(reply);
}

} // namespace

bus::MessageKey UpdateCustomSoundMessageHandler::key() const
{
    return {bus::toNumber(bus::Channel::Commands), "UpdateCustomSound"};
}

std::optional<CDSAMessage> UpdateCustomSoundMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context)
{
    constexpr std::string_view kTag = "UpdateCustomSoundMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    requireObject(request);
    const auto& object = *request.envelope.object;
    CustomSoundUpdate update;
    update.resourceId = requireUuidField(object, "resourceId");
    update.name = requireResourceName(object);
    update.description = requireDescription(object);
    update.icon = requireIcon(object);
    try {
        sendManifest(request, resourceRepository().updateCustomSound(update));
    } catch (const std::exception&) {
        replyWithError(request, kSoundNotUpdated, "Unable to update sound");
    }
    logTaskStop(kTag, context.taskId, start);
    return std::nullopt;
}

bus::MessageKey UploadCustomSoundMessageHandler::key() const
{
    return {bus::toNumber(bus::Channel::Commands), "UploadCustomSound"};
}

std::optional<CDSAMessage> UploadCustomSoundMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context)
{
    constexpr std::string_view kTag = "UploadCustomSoundMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    requireObject(request);
    const auto soundId = requireUuidField(*request.envelope.object, "resourceId");
    addCrashBreadcrumb("[{}] with soundId {}", "UploadCustomSound", soundId.toString());
    const auto sound = resourceRepository().getResource(soundId, ResourceType::sound);
    const auto audio = std::find_if(sound.assets.begin(), sound.assets.end(), [](const AssetManifest& asset) { return asset.type == AssetType::audio; });
    if (audio == sound.assets.end()) {
        throw MessageHandlerException(kSoundWithoutAudio, fmt::format("Unable to find the audio asset in the sound '{}'", soundId.toString()));
    }
    try {
        sendManifest(request, resourceRepository().uploadCustomSoundFile(soundId, audio->name));
    } catch (const std::exception&) {
        replyWithError(request, kSoundNotUploaded, soundId.toString());
    }
    logTaskStop(kTag, context.taskId, start);
    return std::nullopt;
}

bus::MessageKey RemoveResourceFromCollectionMessageHandler::key() const
{
    return {bus::toNumber(bus::Channel::Commands), "removeResourceFromCollection"};
}

std::optional<CDSAMessage> RemoveResourceFromCollectionMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context)
{
    constexpr std::string_view kTag = "RemoveResourceFromCollectionMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    requireObject(request);
    const auto resourceId = requireUuidField(*request.envelope.object, "resourceId");
    const auto collectionId = requireUuidField(*request.envelope.object, "collectionId");
    addCrashBreadcrumb("[{}] resourceId {} from collectionId {}", "removeResourceFromCollection", resourceId.toString(), collectionId.toString());
    bool removed = false;
    try {
        removed = resourceRepository().removeResource(resourceId, collectionId);
    } catch (const std::exception&) {
        replyWithErrorAndObject(request, kNotRemovedFromCollection,
                                fmt::format("Failed to remove resource [id={}] from collection [id={}]", resourceId.toString(), collectionId.toString()),
                                {{"collectionId", collectionId.toString()}, {"resourceId", resourceId.toString()}});
        logTaskStop(kTag, context.taskId, start);
        return std::nullopt;
    }
    if (removed) publishResourceRemoved(resourceId, request.envelope.id);
    auto reply = makeReply(request);
    reply.envelope.object = nlohmann::json{{"resourceId", resourceId.toString()}};
    sendToBus(reply);
    logTaskStop(kTag, context.taskId, start);
    return std::nullopt;
}

bus::MessageKey SaveFavoriteMessageHandler::key() const
{
    return {bus::toNumber(bus::Channel::Commands), "saveFavorite"};
}

std::optional<CDSAMessage> SaveFavoriteMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context)
{
    constexpr std::string_view kTag = "SaveFavoriteMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    requireObject(request);
    const auto resourceId = request.envelope.object->at("resourceId").get<std::string>();
    try {
        auto* datasource = getResourceDatasource();
        if (datasource == nullptr) throw std::runtime_error("The resource datasource is not available");
        datasource->saveFavorite(resourceId);
        sendToBus(makeReply(request));
    } catch (const std::exception& error) {
        auto text = fmt::format("Unable to save resource in favorites, exception: {}", error.what());
        spdlog::error("{}", text);
        replyWithError(request, kFavoriteNotSaved, std::move(text));
    }
    logTaskStop(kTag, context.taskId, start);
    return std::nullopt;
}

} // namespace kestrane::cdsa::domain::messages::handlers
