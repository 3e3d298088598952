#include "kestrane/services/errors/ReportUnhandledException.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::ws::control_api {

std::optional<nlohmann::json> ControlApiDataRequester::getUser(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    auto reply = actionAck(request);
    reply["actionObject"] = {{"userId", environment_.userId()}};
    messageData.sender->sendClientResponse(reply);
    return reply;
}

std::optional<nlohmann::json> ControlApiDataRequester::getRotatoryVoicesRemainingTime(const MessageData& messageData) {
    const auto request = readRequest(messageData.payload);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(environment_.clock() - discoveryReceivedAt_).count();
    const std::int64_t remaining = std::max<std::int64_t>(0, discoveryExpiresInSeconds_ - elapsed);
    auto reply = actionAck(request);
    reply["actionObject"] = {{"remainingTime", remaining}};
    messageData.sender->sendClientResponse(reply);
    return reply;
}

void ControlApiDataRequester::storeDiscoveryCollectionInfo(nlohmann::json payload) {
    spdlog::debug("ControlApiService::storeDiscoveryCollectionInfo(): [{}]", redactedForLog(payload));
    except::reportUnhandledException("ControlApiDataRequester::storeDiscoveryCollectionInfo", [&] {
        // Milliseconds, read in full: a 32-bit read would wrap expiries beyond 24.8 days.
        const auto& expiresIn = payload.at("expiresIn");
        const std::int64_t milliseconds =
            expiresIn.is_boolean() ? std::int64_t{expiresIn.get<bool>()} : expiresIn.get<std::int64_t>();
        discoveryExpiresInSeconds_ = milliseconds / 1000;
        discoveryReceivedAt_ = environment_.clock();
    });
}

}  // namespace kestrane::ws::control_api
