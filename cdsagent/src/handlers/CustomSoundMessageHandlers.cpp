/*
 * Answers the commands that update or upload a custom sound, remove a resource from a collection
 * and save a favorite. Each handler reads its fields inside the callback given to
 * withRequestObject(), then calls the repository or the datasource and has the reply sent from
 * there. The fields are read before any error mapping starts, so a missing or malformed one leaves
 * the callback as an exception, while a failure of the main call is tied to the handler's own
 * code. A removal that took place is also published on its own.
 */
#include "kestrane/cdsagent/handlers/CustomSoundMessageHandlers.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/domain/ContentNotifications.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"

#include <algorithm>
#include <stdexcept>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

// Travels in a MessageHandlerException, unlike the codes below, which are handed straight to the
// reply helpers.
constexpr std::int32_t kSoundWithoutAudio = -99;
constexpr std::int32_t kSoundNotUploaded = 43;
constexpr std::int32_t kSoundNotUpdated = 46;
constexpr std::int32_t kFavoriteNotSaved = 48;
constexpr std::int32_t kNotRemovedFromCollection = 53;

}  // namespace

bus::MessageKey UpdateCustomSoundMessageHandler::key() const { return commandKey("UpdateCustomSound"); }

std::optional<CDSAMessage> UpdateCustomSoundMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                              TaskContext& context) {
    return withRequestObject(
        "UpdateCustomSoundMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            // The update is filled completely before the repository is called, so a request with a
            // good name but a refused icon changes nothing.
            CustomSoundUpdate update;
            update.resourceId = requireUuidField(object, "resourceId");
            update.name = requireResourceName(object);
            update.description = requireDescription(object);
            update.icon = requireIcon(object);
            // The repository call is passed as a function, so it runs inside the helper, which
            // also holds the code 46 and the text for an error reply.
            replyWithManifestOrError(request, kSoundNotUpdated, "Unable to update sound",
                                     [&] { return resourceRepository().updateCustomSound(update); });
        });
}

bus::MessageKey UploadCustomSoundMessageHandler::key() const { return commandKey("UploadCustomSound"); }

std::optional<CDSAMessage> UploadCustomSoundMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                              TaskContext& context) {
    return withRequestObject(
        "UploadCustomSoundMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            const auto soundId = requireUuidField(object, "resourceId");
            addCrashBreadcrumb("[{}] with soundId {}", "UploadCustomSound", soundId.toString());
            // Stands outside the try block below, so a sound that cannot be loaded is not answered
            // with 43; the exception leaves the callback instead.
            const auto sound = resourceRepository().getResource(soundId, ResourceType::sound);
            // Takes the first audio asset and ignores later ones. The result is an iterator into
            // sound.assets, so sound must stay alive and unchanged until the name has been used
            // for the upload.
            const auto audio = std::find_if(sound.assets.begin(), sound.assets.end(),
                                            [](const AssetManifest& asset) { return asset.type == AssetType::audio; });
            // Without this check a sound that has, say, only an image would lead to dereferencing
            // the end iterator below.
            if (audio == sound.assets.end()) {
                throw MessageHandlerException(
                    kSoundWithoutAudio,
                    fmt::format("Unable to find the audio asset in the sound '{}'", soundId.toString()));
            }
            try {
                replyWithManifest(request, resourceRepository().uploadCustomSoundFile(soundId, audio->name));
            } catch (const std::exception&) {
                // The text of this error reply is the bare sound id, with no wording around it.
                replyWithError(request, kSoundNotUploaded, soundId.toString());
            }
        });
}

bus::MessageKey RemoveResourceFromCollectionMessageHandler::key() const {
    return commandKey("removeResourceFromCollection");
}

std::optional<CDSAMessage> RemoveResourceFromCollectionMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                                         TaskContext& context) {
    return withRequestObject(
        "RemoveResourceFromCollectionMessageHandler [handleMessageImpl]", request, context,
        [&](const nlohmann::json& object) {
            const auto resourceId = requireUuidField(object, "resourceId");
            const auto collectionId = requireUuidField(object, "collectionId");
            // Left before the removal starts, so a crash during it can be traced to both ids.
            addCrashBreadcrumb("[{}] resourceId {} from collectionId {}", "removeResourceFromCollection",
                               resourceId.toString(), collectionId.toString());
            // Declared outside the try block so that publishing and replying can come after it: an
            // exception from either is then not reported as a failed removal with 53.
            bool removed = false;
            try {
                removed = resourceRepository().removeResource(resourceId, collectionId);
            } catch (const std::exception&) {
                // The error carries both ids as an object, while the success reply below names the
                // resource only.
                replyWithErrorAndObject(
                    request, kNotRemovedFromCollection,
                    fmt::format("Failed to remove resource [id={}] from collection [id={}]", resourceId.toString(),
                                collectionId.toString()),
                    {{"collectionId", collectionId.toString()}, {"resourceId", resourceId.toString()}});
                // Ends the callback here; otherwise the success reply below would follow the error
                // for the same request.
                return;
            }
            // A false result means no announcement, yet the requester still gets the normal reply.
            // The request's id goes along with the announcement.
            if (removed)
                publishResourceRemoved(resourceId, request.envelope.id);
            replyWithObject(request, {{"resourceId", resourceId.toString()}});
        });
}

bus::MessageKey SaveFavoriteMessageHandler::key() const { return commandKey("saveFavorite"); }

std::optional<CDSAMessage> SaveFavoriteMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context) {
    return withRequestObject(
        "SaveFavoriteMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            // Taken as plain text without a GUID check, unlike the ids in the other handlers here.
            // A missing key makes at() throw and a value that is not a string makes get() throw,
            // both before the try block, so neither is answered with 48.
            const auto resourceId = object.at("resourceId").get<std::string>();
            try {
                resourceDatasource().saveFavorite(resourceId);
                // Inside the try block, so an exception while replying is also answered with 48,
                // even though the favorite has been saved.
                replyWithObject(request, nullptr);
            } catch (const std::exception& error) {
                replyWithLoggedError(request, kFavoriteNotSaved,
                                     fmt::format("Unable to save resource in favorites, exception: {}", error.what()));
            }
        });
}

}  // namespace kestrane::cdsa::domain::messages::handlers
