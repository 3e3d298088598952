#pragma once

#include "kestrane/json/Json.hpp"

#include <string>

namespace kestrane::ws {

// The reply channel to one connected client.
class IWebSocketMessageSender {
public:
    virtual ~IWebSocketMessageSender() = default;
    // Sends one message as compact JSON text; throws WebSocketMessageSenderException when the client is gone.
    virtual void sendClientResponse(const nlohmann::json& response) = 0;
    virtual std::string getClientId() = 0;
};

}  // namespace kestrane::ws
