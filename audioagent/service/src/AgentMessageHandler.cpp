#include "kestrane/audioagent/service/AgentMessageHandler.hpp"

#include "kestrane/bus/CrashReporter.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::audioagent {

namespace bus = agents::bus;
using nlohmann::json;

std::optional<bus::Message> AgentMessageHandler::handle(const bus::Message& message) {
    auto parsed = parseAgentMessage(message);
    if (!parsed) {
        AgentMessage request;
        request.header = message.header;
        request.type = type_;
        if (message.payload.is_object() && message.payload.contains("id") && message.payload["id"].is_string()) {
            request.id = bus::MessageId::fromText(message.payload["id"].get_ref<const std::string&>());
        }
        return makeErrorReply(request, {ErrorCode::Unsupported, parsed.error().description});
    }
    const AgentMessage& request = parsed.value();
    if (!request.object) {
        if (objectRequired())
            return makeErrorReply(request, {ErrorCode::MissingObject, "Message's object parameter is missing"});
    } else if (!objectRequired()) {
        spdlog::warn("Unexpected `object` JSON in message protocol, message_id={}", request.id.text());
    }
    spdlog::trace("Started handling the message, type={}, id={}", request.type, request.id.text());
    try {
        return body(request);
    } catch (...) {
        return replyToFailure(request, std::current_exception());
    }
}

bus::MessageKey AgentMessageHandler::key() const { return {bus::toNumber(bus::Channel::Commands), type_}; }

bus::MessageKey AgentMessageHandler::replyKey() const { return {bus::toNumber(bus::Channel::Responses), type_}; }

bus::Message AgentMessageHandler::makeReply(const AgentMessage& request) { return makeReplyMessage(request); }

bus::Message AgentMessageHandler::makeReplyWithObject(const AgentMessage& request, json object) {
    auto reply = makeReplyMessage(request);
    return withObject(reply, std::move(object));
}

bus::Message AgentMessageHandler::makeErrorReply(const AgentMessage& request, const Error& error,
                                                 spdlog::level::level_enum level) {
    spdlog::log(level, "Error occured while handling the message, type={}, id={}, errorMessage={}", request.type,
                request.id.text(), error.description);
    auto reply = makeReplyMessage(request);
    return withError(reply, error);
}

bus::Message AgentMessageHandler::replyToFailure(const AgentMessage& request, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        bus::CrashReporter::captureException("Error", error.description);
        return makeErrorReply(request, error);
    } catch (const json::exception& error) {
        bus::CrashReporter::captureException("JSON error", error.what());
        return makeErrorReply(request, {ErrorCode::Unsupported, error.what()});
    } catch (const std::exception& error) {
        bus::CrashReporter::captureException("exception", error.what());
        return makeErrorReply(request, {ErrorCode::Unexpected, error.what()});
    } catch (...) {
        bus::CrashReporter::captureException("exception", "unknown failure");
        return makeErrorReply(request, {ErrorCode::Unexpected, "unknown failure"});
    }
}

}  // namespace kestrane::audioagent
