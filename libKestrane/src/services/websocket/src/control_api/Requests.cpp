/*
 * Takes the id, action and payload out of a controller's message and builds the small replies that
 * echo them.
 */
#include "kestrane/services/websocket/control_api/Requests.hpp"

#include "kestrane/bus/Uuid.hpp"
#include "kestrane/services/websocket/AppVersion.hpp"

namespace kestrane::ws::control_api {

Request readRequest(const nlohmann::json& message) {
    // The three members are required: at() throws when one is missing, and get() when the id or
    // action is not text.
    return {message.at("id").get<std::string>(), message.at("action").get<std::string>(), message.at("payload")};
}

nlohmann::json actionAck(const Request& request) {
    // The id goes out under both spellings, "actionID" and "actionId", as in the other replies
    // that carry one.
    return {{"actionID", request.id}, {"actionId", request.id}, {"actionType", request.action}};
}

std::string newEventId() { return agents::bus::Uuid::generate().toString(); }

nlohmann::json fallbackReply(const std::string& kind, const std::string& id, const std::string& action) {
    return {{"actionID", id},
            {"actionId", id},
            {"actionObject", {{"commandName", action}, {kind, "true"}}},
            {"actionType", kind},
            {"appVersion", kAppVersion}};
}

}  // namespace kestrane::ws::control_api
