#include "kestrane/cdsagent/bus/CDSAMessageHandler.hpp"

#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/domain/DatasourceExceptions.hpp"
#include "kestrane/cdsagent/domain/MessageHandlerException.hpp"
#include "kestrane/cdsagent/domain/TaskLog.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::cdsa::domain::messages::handlers {

namespace bus = agents::bus;

namespace {

constexpr std::string_view kTag = "CDSAMessageHandler [handleMessage]";
constexpr std::int32_t kUnauthorized = -89;
constexpr std::int32_t kUnexpected = -100;

void report(const CDSAMessage& request, const char* text) {
    spdlog::error("{} exception while handling message {} {} -> {}", kTag, bus::channelName(request.channel),
                  request.envelope.type, text);
    sendExceptionReport(kTag, text);
    addCrashBreadcrumb("[{}] failed while processed: {}", request.envelope.type, text);
}

void sendError(const CDSAMessage& request, std::int32_t code, const char* text) {
    if (auto* datasource = getBusDatasource())
        datasource->sendRequest(makeErrorReply(request, code, text));
}

}  // namespace

std::optional<bus::Message> CDSAMessageHandler::handleMessage(const bus::Message& message) {
    try {
        const CDSAMessage request = fromBusMessage(message);
        const auto taskId = bus::Uuid::generate();
        TaskExecutor* executor = getExecutor();
        if (executor == nullptr) {
            spdlog::error("{} no task executor; message {} dropped", kTag, request.envelope.type);
            return std::nullopt;
        }
        std::optional<bus::Message> result;
        executor->run([&](Subflow& subflow) { result = runTask(request, taskId, subflow); });
        return result;
    } catch (const std::exception& error) {
        spdlog::error("{} exception = {}", kTag, error.what());
        sendExceptionReport(kTag, error.what());
        return std::nullopt;
    }
}

std::optional<bus::Message> CDSAMessageHandler::runTask(const CDSAMessage& request, const bus::Uuid& taskId,
                                                        Subflow& subflow) {
    const auto& type = request.envelope.type;
    spdlog::info("{} taskflow start message_type: {}, task_id: {}, thread_id: {}", kTag, type, taskId.toString(),
                 currentThreadNumber());
    addCrashBreadcrumb("[{}] start being processed", type);
    std::optional<bus::Message> result;
    try {
        TaskContext context{subflow, taskId};
        if (auto reply = handleMessageImpl(request, context))
            result = toBusMessage(*reply);
        // A failed subtask fails the request as the body would.
        subflow.join();
    } catch (...) {
        result.reset();
        answerFailure(request, std::current_exception());
    }
    spdlog::info("{} taskflow stop message_type: {}, task_id: {} ", kTag, type, taskId.toString());
    return result;
}

void CDSAMessageHandler::answerFailure(const CDSAMessage& request, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const MessageHandlerException& error) {
        report(request, error.what());
        sendError(request, error.code(), error.what());
    } catch (const datasources::CredentialsUnauthorizedException& error) {
        report(request, error.what());
        sendError(request, kUnauthorized, error.what());
        if (auto* authorizer = getTokenAuthorizer())
            authorizer->onUnauthorized(request);
    } catch (const std::exception& error) {
        report(request, error.what());
        sendError(request, kUnexpected, error.what());
    } catch (...) {
        report(request, "unknown exception");
        sendError(request, kUnexpected, "unknown exception");
    }
}

}  // namespace kestrane::cdsa::domain::messages::handlers
