/*
 * Answers the commands that import a community sound into a collection or the favorites, and the
 * one that deletes a favorite. Both imports run through answerCommunityImport(), which takes the
 * repository call as a function and turns its exceptions into error replies. The deletion uses
 * withRequestObject() instead and also publishes the removal. Ids are checked before the
 * repository is called, and outside the error mapping, so a bad id leaves as an exception and does
 * not get the handler's own failure code.
 */
#include "kestrane/cdsagent/handlers/CommunityMessageHandlers.hpp"

#include "kestrane/cdsagent/domain/ContentNotifications.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"
#include "kestrane/cdsagent/handlers/RequestChecks.hpp"

#include <spdlog/spdlog.h>

#include <functional>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::int32_t kCommunityLimitReached = 57;
constexpr std::int32_t kFavoriteNotDeleted = 49;

// The shared frame of the community imports: the reply object the work builds, or the error text with
// 57 for a reached limit and the handler's own code for any other failure.
void answerCommunityImport(const CDSAMessage& request, std::string_view tag, TaskContext& context,
                           const std::function<nlohmann::json()>& work, const char* failureText,
                           std::int32_t failureCode) {
    const auto start = logTaskStart(tag, context.taskId);
    // The exception's text goes to the log only; the requester gets the fixed failureText and the
    // code.
    const auto failed = [&](const std::exception& error, std::int32_t code) {
        spdlog::error("{} exception: {}", failureText, error.what());
        replyWithError(request, code, failureText);
    };
    try {
        auto reply = makeReply(request);
        // work() runs before anything is sent, so when it throws, the error reply is the first
        // answer to go out.
        reply.envelope.object = work();
        sendToBus(reply);
    } catch (const datasources::resources::UnprocessableEntityException& error) {
        // This clause has to stand before the general one, which would otherwise take the
        // exception and lose the limit case. For the collection import, a reached limit gives 57,
        // while another unprocessable entity gives 50, like any other standard exception.
        failed(error, isLimitReached(error.what()) ? kCommunityLimitReached : failureCode);
    } catch (const std::exception& error) {
        failed(error, failureCode);
    }
    // Reached after a handled failure too, because the clauses above do not rethrow; the time then
    // covers the failed attempt and its error reply.
    logTaskStop(tag, context.taskId, start);
}

}  // namespace

bus::MessageKey AddCommunitySoundToCollectionMessageHandler::key() const {
    return commandKey("AddCommunitySoundToCollection");
}

std::optional<CDSAMessage> AddCommunitySoundToCollectionMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                                          TaskContext& context) {
    // Has to come first: the lines below dereference envelope.object without a check of their own.
    requireObject(request);
    CommunitySoundToCollectionRequest sound;
    sound.resourceId = requireUuidField(*request.envelope.object, "resourceId");
    sound.collectionId = requireUuidField(*request.envelope.object, "collectionId");
    // The lambda may capture sound by reference because it is run before answerCommunityImport()
    // returns.
    answerCommunityImport(
        request, "AddCommunitySoundToCollectionMessageHandler [handleMessageImpl]", context,
        [&] {
            const auto manifest = resourceRepository().addCommunitySoundToCollection(sound);
            // The collection id is sent back beside the manifest, so the requester can tell which
            // collection the sound went into.
            return nlohmann::json{{"collectionId", sound.collectionId.toString()},
                                  {"manifest", ResourceJsonAdapter::resourceManifestToJson(manifest)}};
        },
        "Unable to add community sound to collection", 50);
    return std::nullopt;
}

bus::MessageKey AddCommunitySoundToFavoriteMessageHandler::key() const {
    return commandKey("AddCommunitySoundToFavorite");
}

std::optional<CDSAMessage> AddCommunitySoundToFavoriteMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                                        TaskContext& context) {
    requireObject(request);
    // Read before the import starts, so a bad id is not answered with 52 and writes no start line.
    const auto soundId = requireUuidField(*request.envelope.object, "resourceId");
    answerCommunityImport(
        request, "AddCommunitySoundToFavoriteMessageHandler [handleMessageImpl]", context,
        [&] {
            return nlohmann::json{{"manifest", ResourceJsonAdapter::resourceManifestToJson(
                                                   resourceRepository().importCommunitySound(soundId))}};
        },
        "Unable to add community sound to favorite", 52);
    return std::nullopt;
}

bus::MessageKey DeleteFavoriteMessageHandler::key() const { return commandKey("deleteFavorite"); }

std::optional<CDSAMessage> DeleteFavoriteMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context) {
    return withRequestObject(
        "DeleteFavoriteMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            // An id that is no GUID would be announced as removed under the all-zero one.
            const auto resource = requireGuidText(object, "resourceId");
            try {
                // The repository gets the id as the request wrote it, the notification the checked
                // form. The removal is announced only when deleteFavorite() returns true, but the
                // success reply follows a false as well. An exception from the announcement lands
                // in the clause below and is answered with 49, although the favorite is already
                // deleted by then.
                if (resourceRepository().deleteFavorite(object.at("resourceId").get<std::string>()))
                    publishResourceRemoved(resource, request.envelope.id);
                replyWithObject(request, nullptr);
            } catch (const std::exception& error) {
                replyWithLoggedError(
                    request, kFavoriteNotDeleted,
                    fmt::format("Unable to delete resource from favorites, exception: {}", error.what()));
            }
        });
}

}  // namespace kestrane::cdsa::domain::messages::handlers
