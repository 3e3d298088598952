#include "kestrane/cdsagent/handlers/CustomVoiceMessageHandlers.hpp"

#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"
#include "kestrane/cdsagent/handlers/VoiceRequestReaders.hpp"

#include <fmt/format.h>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::int32_t kVoiceNotRemoved = 45;
constexpr std::int32_t kVoiceNotUpdated = 46;
constexpr std::int32_t kVoiceNotImported = 51;

}  // namespace

bus::MessageKey ImportCustomVoiceMessageHandler::key() const { return commandKey("ImportCustomVoice"); }

std::optional<CDSAMessage> ImportCustomVoiceMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                              TaskContext& context) {
    return withRequestObject(
        "ImportCustomVoiceMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            const auto snapshotId = object.at("snapshotId").get<std::string>();
            try {
                replyWithManifest(request, resourceRepository().importCustomVoice(snapshotId));
            } catch (const std::exception& error) {
                replyWithLoggedError(request, kVoiceNotImported,
                                     fmt::format("Unable to import custom voice, exception: {}", error.what()));
            }
        });
}

bus::MessageKey RemoveCustomVoiceMessageHandler::key() const { return commandKey("RemoveCustomVoice"); }

std::optional<CDSAMessage> RemoveCustomVoiceMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                              TaskContext& context) {
    return withRequestObject(
        "RemoveCustomVoiceMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            const auto voiceId = requireUuidField(object, "resourceId");
            addCrashBreadcrumb("[{}] resourceId {}", "RemoveCustomVoice", voiceId.toString());
            try {
                resourceRepository().removeResource(voiceId, ResourceType::voice);
            } catch (const std::exception&) {
                replyWithError(request, kVoiceNotRemoved,
                               fmt::format("Failed to remove custom voice [id={}]", voiceId.toString()));
                return;
            }
            replyWithObject(request, {{"resourceId", voiceId.toString()}});
        });
}

bus::MessageKey UpdateCustomVoiceMessageHandler::key() const { return commandKey("UpdateCustomVoice"); }

std::optional<CDSAMessage> UpdateCustomVoiceMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                              TaskContext& context) {
    return withRequestObject(
        "UpdateCustomVoiceMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            const auto update = readCustomVoiceUpdate(object);
            replyWithManifestOrError(request, kVoiceNotUpdated, "Unable to update voice",
                                     [&] { return resourceRepository().updateCustomVoice(update); });
        });
}

bus::MessageKey ModifyVoiceParametersMessageHandler::key() const { return commandKey("ModifyVoiceParameters"); }

std::optional<CDSAMessage> ModifyVoiceParametersMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                                  TaskContext& context) {
    return withRequestObject("ModifyVoiceParametersMessageHandler [handleMessageImpl]", request, context,
                             [&](const nlohmann::json& object) {
                                 const auto change = readVoiceParametersChange(object);
                                 try {
                                     resourceDatasource().modifyVoiceParameters(change);
                                     replyWithObject(request, nullptr);
                                 } catch (const std::exception&) {
                                     replyWithError(request, kVoiceNotUpdated, "Unable to modify voice parameters");
                                 }
                             });
}

}  // namespace kestrane::cdsa::domain::messages::handlers
