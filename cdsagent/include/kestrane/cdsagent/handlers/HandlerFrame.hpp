#pragma once

#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"
#include "kestrane/cdsagent/domain/ContentManifests.hpp"
#include "kestrane/cdsagent/domain/MessageReplies.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// What every content handler body does around its own work: the key of a command, the task's start and
// stop lines, and the usual answers.
namespace kestrane::cdsa::domain::messages::handlers {

// (Commands, type).
agents::bus::MessageKey commandKey(std::string type);

// The body between the task's start line and its stop line. A body that throws leaves the answer to the
// handler base, and so no stop line is written; otherwise the body has sent its answers itself.
template <typename Body>
std::optional<CDSAMessage> withTaskLog(std::string_view tag, const TaskContext& context, Body&& body) {
    const auto start = logTaskStart(tag, context.taskId);
    body();
    logTaskStop(tag, context.taskId, start);
    return std::nullopt;
}

// The same for a request that must carry an "object" (-95 "Invalid object" otherwise); the body gets it.
template <typename Body>
std::optional<CDSAMessage> withRequestObject(std::string_view tag, const CDSAMessage& request,
                                             const TaskContext& context, Body&& body) {
    return withTaskLog(tag, context, [&] {
        requireObject(request);
        body(*request.envelope.object);
    });
}

// The reply whose object is the manifest's JSON form; the type may differ from the request's.
void replyWithManifest(const CDSAMessage& request, const ResourceManifest& manifest,
                       std::optional<std::string> type = std::nullopt);
// The reply with the manifest the work returns; when the work throws, the error reply with the code and
// its fixed text instead (the reason is not passed on).
template <typename Work>
void replyWithManifestOrError(const CDSAMessage& request, std::int32_t code, const char* text, Work&& work) {
    try {
        replyWithManifest(request, work());
    } catch (const std::exception&) {
        replyWithError(request, code, text);
    }
}
// The reply with the object given (none for null).
void replyWithObject(const CDSAMessage& request, nlohmann::json object);
// The error reply of replyWithError, its text also logged at error level.
void replyWithLoggedError(const CDSAMessage& request, std::int32_t code, std::string text);

}  // namespace kestrane::cdsa::domain::messages::handlers
