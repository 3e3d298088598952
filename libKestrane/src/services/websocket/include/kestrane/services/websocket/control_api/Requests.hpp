#pragma once

#include "kestrane/json/Json.hpp"

#include <string>

// The control API's request envelope {"id", "action", "payload"} and the pieces every reply shares.
namespace kestrane::ws::control_api {

struct Request {
    std::string id;
    std::string action;
    nlohmann::json payload;
};

// "id" and "action" must be texts and "payload" present (any value), else the JSON library's error.
Request readRequest(const nlohmann::json& message);

// {"actionID", "actionId", "actionType"}: the request's id under both spellings and its action.
nlohmann::json actionAck(const Request& request);

// A fresh event id: 36 lower-case characters grouped 8-4-4-4-12.
std::string newEventId();

// The reply to an action the table does not hold, or holds as reserved; `kind` is "commandNotFound" or
// "commandNotImplemented".
nlohmann::json fallbackReply(const std::string& kind, const std::string& id, const std::string& action);

}  // namespace kestrane::ws::control_api
