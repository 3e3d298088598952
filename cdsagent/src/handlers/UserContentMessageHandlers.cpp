#include "kestrane/cdsagent/handlers/UserContentMessageHandlers.hpp"

#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/domain/ResourceJsonAdapter.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"
#include "kestrane/cdsagent/handlers/HandlerServices.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <filesystem>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::int32_t kMalformed = -95;
constexpr std::int32_t kSoundNotAdded = 42;
constexpr std::int32_t kSoundLimitReached = 57;
constexpr std::int32_t kVoiceNotCreated = 44;
constexpr std::int32_t kUploadsNotCancelled = 47;

void replyWithManifest(const CDSAMessage& request, const ResourceManifest& manifest, std::optional<std::string> type = std::nullopt)
{
    auto reply = makeReply(request);
    reply.envelope.object = ResourceJsonAdapter::resourceManifestToJson(manifest);
    if (type) reply.envelope.type = std::move(*type);
    sendToBus(reply);
}

std::optional<std::vector<CustomVoiceParameter>> readCustomVoiceParameters(const nlohmann::json& object)
{
    if (!object.contains("parameters") || object.at("parameters").is_null()) return std::nullopt;
    std::vector<CustomVoiceParameter> parameters;
    for (const auto& element : object.at("parameters").get<std::vector<nlohmann::json>>()) {
        parameters.push_back({element.at("name").get<std::string>(), element.at("value")});
    }
    return parameters;
}

// A cancelled upload names a file of the download folder: a bare name, never a path.
bool isPlainFileName(const std::string& name)
{
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    return !name.empty() && path.has_filename() && path == path.filename() && name != "." && name != "..";
}

std::vector<std::string> readPlainFileNames(const nlohmann::json& object)
{
    auto names = object.at("files").get<std::vector<nlohmann::json>>();
    std::vector<std::string> plain;
    for (const auto& name : names) {
        plain.push_back(name.get<std::string>());
        if (!isPlainFileName(plain.back())) throw MessageHandlerException(kMalformed, "Request must have plain file names in 'files'");
    }
    return plain;
}

} // namespace

CustomVoiceRequest readCustomVoiceRequest(const nlohmann::json& object)
{
    CustomVoiceRequest request;
    // A parent that is no GUID would reach the service as the all-zero one.
    request.voiceParentId = Guid::fromText(object.at("voiceParentId").get<std::string>());
    if (request.voiceParentId.isNil()) throw MessageHandlerException(kMalformed, "Request must have a 'voiceParentId'");
    request.name = object.at("name").get<std::string>();
    request.parameters = readCustomVoiceParameters(object);
    if (object.contains("icon") && !object.at("icon").is_null()) request.icon = object.at("icon").get<std::string>();
    return request;
}

bus::MessageKey AddNewUserSoundMessageHandler::key() const
{
    return {bus::toNumber(bus::Channel::Commands), "addNewUserSound"};
}

std::optional<CDSAMessage> AddNewUserSoundMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context)
{
    constexpr std::string_view kTag = "AddNewUserSoundMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    requireObject(request);
    const auto& object = *request.envelope.object;
    CustomSoundRequest sound;
    sound.name = requireResourceName(object);
    sound.description = requireDescription(object);
    sound.audio = readCustomSoundAudio(object);
    sound.collectionId = requireUuidField(object, "collectionId");
    const auto failed = [&](const std::exception& error, std::int32_t code) {
        spdlog::error("{} exception: {}", "Unable to add new sound", error.what());
        replyWithError(request, code, "Unable to add new sound");
    };
    try {
        replyWithManifest(request, resourceRepository().addCustomSound(sound), "NewFileImported");
    } catch (const datasources::resources::UnprocessableEntityException& error) {
        failed(error, isLimitReached(error.what()) ? kSoundLimitReached : kSoundNotAdded);
    } catch (const std::exception& error) {
        failed(error, kSoundNotAdded);
    }
    logTaskStop(kTag, context.taskId, start);
    return std::nullopt;
}

bus::MessageKey CreateCustomVoiceMessageHandler::key() const
{
    return {bus::toNumber(bus::Channel::Commands), "CreateCustomVoice"};
}

std::optional<CDSAMessage> CreateCustomVoiceMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context)
{
    constexpr std::string_view kTag = "CreateCustomVoiceMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    requireObject(request);
    const auto voice = readCustomVoiceRequest(*request.envelope.object);
    try {
        replyWithManifest(request, resourceRepository().createCustomVoice(voice));
    } catch (const std::exception& error) {
        auto text = fmt::format("Unable to create new voice, exception: {}", error.what());
        spdlog::error("{}", text);
        replyWithError(request, kVoiceNotCreated, std::move(text));
    }
    logTaskStop(kTag, context.taskId, start);
    return std::nullopt;
}

bus::MessageKey CancelFilesUploadingMessageHandler::key() const
{
    return {bus::toNumber(bus::Channel::Commands), "CancelFilesUploading"};
}

std::optional<CDSAMessage> CancelFilesUploadingMessageHandler::handleMessageImpl(CDSAMessage request, TaskContext& context)
{
    constexpr std::string_view kTag = "CancelFilesUploadingMessageHandler [handleMessageImpl]";
    const auto start = logTaskStart(kTag, context.taskId);
    requireObject(request);
    const auto files = readPlainFileNames(*request.envelope.object);
    try {
        resourceRepository().cancelFilesUploading(files);
        auto reply = makeReply(request);
        reply.envelope.object = nlohmann::json{{"files", files}};
        sendToBus(reply);
    } catch (const repositories::CancelFilesUploadingException& error) {
        auto text = fmt::format("Failed to cancel files uploading: {} due to: {}", fmt::join(error.files(), ", "), error.what());
        spdlog::error("{}", text);
        replyWithErrorAndObject(request, kUploadsNotCancelled, std::move(text), {{"files", error.files()}});
    }
    logTaskStop(kTag, context.taskId, start);
    return std::nullopt;
}

} // namespace kestrane::cdsa::domain::messages::handlers
