/*
 * Handles three commands that change user content: adding a sound, creating a custom voice and
 * cancelling uploads. Each handler reads and checks the request's fields first, then calls the
 * resource repository inside a try block. Errors in the fields therefore leave the lambda towards
 * withRequestObject, while repository failures caught here become error replies with a code of
 * their own.
 */
#include "kestrane/cdsagent/handlers/UserContentMessageHandlers.hpp"

#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/handlers/HandlerFrame.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"
#include "kestrane/cdsagent/handlers/RequestChecks.hpp"
#include "kestrane/cdsagent/handlers/VoiceRequestReaders.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

// These codes go out in error replies, and a receiver tells the failures apart by them, so each
// must keep its value and stay distinct.
constexpr std::int32_t kSoundNotAdded = 42;
constexpr std::int32_t kSoundLimitReached = 57;
constexpr std::int32_t kVoiceNotCreated = 44;
constexpr std::int32_t kUploadsNotCancelled = 47;

// Throws when 'files' is missing, is not an array or holds something other than strings. One bad
// name rejects the whole request before any upload is cancelled; an empty array passes and gives
// an empty list.
std::vector<std::string> readPlainFileNames(const nlohmann::json& object) {
    // The conversion insists on an array. Looping over the JSON value directly would also accept
    // an object or a null.
    auto names = object.at("files").get<std::vector<nlohmann::json>>();
    std::vector<std::string> plain;
    for (const auto& name : names) {
        plain.push_back(name.get<std::string>());
        if (!isPlainFileName(plain.back()))
            throw MessageHandlerException(kMalformedRequest, "Request must have plain file names in 'files'");
    }
    return plain;
}

}  // namespace

bus::MessageKey AddNewUserSoundMessageHandler::key() const { return commandKey("addNewUserSound"); }

std::optional<CDSAMessage> AddNewUserSoundMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context) {
    return withRequestObject(
        "AddNewUserSoundMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            CustomSoundRequest sound;
            sound.name = requireResourceName(object);
            sound.description = requireDescription(object);
            sound.audio = readCustomSoundAudio(object);
            sound.collectionId = requireUuidField(object, "collectionId");
            // The exception's text goes to the log only; the requester gets the fixed sentence and
            // the code.
            const auto failed = [&](const std::exception& error, std::int32_t code) {
                spdlog::error("{} exception: {}", "Unable to add new sound", error.what());
                replyWithError(request, code, "Unable to add new sound");
            };
            try {
                replyWithManifest(request, resourceRepository().addCustomSound(sound), "NewFileImported");
            } catch (const datasources::resources::UnprocessableEntityException& error) {
                // This more specific catch has to precede the general one, or the limit would
                // never be recognised. A text that isLimitReached accepts gives 57; other
                // unprocessable requests give 42, the same as any other exception.
                failed(error, isLimitReached(error.what()) ? kSoundLimitReached : kSoundNotAdded);
            } catch (const std::exception& error) {
                failed(error, kSoundNotAdded);
            }
        });
}

bus::MessageKey CreateCustomVoiceMessageHandler::key() const { return commandKey("CreateCustomVoice"); }

std::optional<CDSAMessage> CreateCustomVoiceMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                              TaskContext& context) {
    return withRequestObject(
        "CreateCustomVoiceMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            // Read outside the try, so a malformed request is not reported as a failed creation
            // with code 44.
            const auto voice = readCustomVoiceRequest(object);
            try {
                replyWithManifest(request, resourceRepository().createCustomVoice(voice));
            } catch (const std::exception& error) {
                // Unlike the reply for a failed sound, this one carries the exception's text to
                // the requester.
                replyWithLoggedError(request, kVoiceNotCreated,
                                     fmt::format("Unable to create new voice, exception: {}", error.what()));
            }
        });
}

bus::MessageKey CancelFilesUploadingMessageHandler::key() const { return commandKey("CancelFilesUploading"); }

// On success the reply repeats all requested names; on failure it lists the files the exception
// names. Exceptions of other types are not caught here and leave the lambda.
std::optional<CDSAMessage> CancelFilesUploadingMessageHandler::handleMessageImpl(CDSAMessage request,
                                                                                 TaskContext& context) {
    return withRequestObject(
        "CancelFilesUploadingMessageHandler [handleMessageImpl]", request, context, [&](const nlohmann::json& object) {
            const auto files = readPlainFileNames(object);
            try {
                resourceRepository().cancelFilesUploading(files);
                replyWithObject(request, {{"files", files}});
            } catch (const repositories::CancelFilesUploadingException& error) {
                auto text = fmt::format("Failed to cancel files uploading: {} due to: {}",
                                        fmt::join(error.files(), ", "), error.what());
                // The text is passed as an argument and not as the format, because file names may
                // contain braces. Logging comes before the reply, which moves the text away.
                spdlog::error("{}", text);
                replyWithErrorAndObject(request, kUploadsNotCancelled, std::move(text), {{"files", error.files()}});
            }
        });
}

}  // namespace kestrane::cdsa::domain::messages::handlers
