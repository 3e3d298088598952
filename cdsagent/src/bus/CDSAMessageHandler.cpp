#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/common/JsonUtils.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::string_view kTag = "CDSAMessageHandler [handleMessage]";
constexpr std::int32_t kUnexpected = -100;
constexpr std::int32_t kBadRequest = -95;

void report(const CDSAMessage& request, const char* text) {
    spdlog::error("{} exception while handling message {} {} -> {}", kTag, bus::channelName(request.channel),
                  request.envelope.type, text);
    sendExceptionReport(kTag, text);
    addCrashBreadcrumb("[{}] failed while processed: {}", request.envelope.type, text);
}

void send(const CDSAMessage& message) {
    if (auto* datasource = getBusDatasource())
        datasource->sendRequest(message);
}

void sendError(const CDSAMessage& request, std::int32_t code, const char* text) {
    send(makeErrorReply(request, code, text));
}

}  // namespace

void answerUnreadable(const bus::Message& message, const char* reason) {
    if (message.header.channel != bus::toNumber(bus::Channel::Commands))
        return;
    CDSAMessage request;
    try {
        request.envelope.type = common::JsonUtils::parseString(message.payload, "type");
        request.envelope.id = common::JsonUtils::parseMessageId(message.payload, "id");
    } catch (const std::exception&) {
        return;
    }
    sendError(request, kBadRequest, fmt::format("Invalid message: {}", reason).c_str());
}

std::optional<bus::Message> CDSAMessageHandler::handleMessage(const bus::Message& message) {
    std::optional<CDSAMessage> request;
    try {
        request = fromBusMessage(message);
    } catch (const std::exception& error) {
        spdlog::error("{} exception = {}", kTag, error.what());
        sendExceptionReport(kTag, error.what());
        answerUnreadable(message, error.what());
        return std::nullopt;
    }
    TaskExecutor* executor = getExecutor();
    const auto taskId = bus::Uuid::generate();
    try {
        if (executor != nullptr && runsBeforeTheNextMessage()) {
            executor->run([&](Subflow& subflow) { runTask(*request, taskId, subflow); });
            return std::nullopt;
        }
        if (executor != nullptr &&
            executor->start([this, request = std::move(*request), taskId](Subflow& subflow) {
                runTask(request, taskId, subflow);
            })) {
            return std::nullopt;
        }
        spdlog::error("{} no task executor; message {} dropped", kTag, bus::textMember(message.payload, "type"));
    } catch (const std::exception& error) {
        spdlog::error("{} exception = {}", kTag, error.what());
        sendExceptionReport(kTag, error.what());
    }
    return std::nullopt;
}

void CDSAMessageHandler::runTask(const CDSAMessage& request, const bus::Uuid& taskId, Subflow& subflow) {
    const auto& type = request.envelope.type;
    spdlog::info("{} taskflow start message_type: {}, task_id: {}, thread_id: {}", kTag, type, taskId.toString(),
                 currentThreadNumber());
    addCrashBreadcrumb("[{}] start being processed", type);
    try {
        TaskContext context{subflow, taskId};
        auto reply = handleMessageImpl(request, context);
        // A failed subtask fails the request as the body would, and a reply leaves after every subtask.
        subflow.join();
        if (reply)
            send(*reply);
    } catch (...) {
        answerFailure(request, std::current_exception());
    }
    spdlog::info("{} taskflow stop message_type: {}, task_id: {} ", kTag, type, taskId.toString());
}

void CDSAMessageHandler::answerFailure(const CDSAMessage& request, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const MessageHandlerException& error) {
        report(request, error.what());
        sendError(request, error.code(), error.what());
    } catch (const datasources::CredentialsUnauthorizedException& error) {
        report(request, error.what());
        // A request kept for the replay with a renewed token is answered by the replay.
        auto* authorizer = getTokenAuthorizer();
        if (authorizer == nullptr || !authorizer->onUnauthorized(request))
            sendError(request, auth::kUnauthorizedCode,
                      fmt::format("{}: the user must sign in again", error.what()).c_str());
    } catch (const std::exception& error) {
        report(request, error.what());
        sendError(request, kUnexpected, error.what());
    } catch (...) {
        report(request, "unknown exception");
        sendError(request, kUnexpected, "unknown exception");
    }
}

}  // namespace kestrane::cdsa::domain::messages::handlers
