#pragma once

#include "kestrane/services/websocket/IWebSocketMessageSender.hpp"

#include <QPointer>
#include <QString>
#include <QWebSocket>

namespace kestrane::ws {

// Replies to the client of one socket without keeping the socket alive: once the socket is gone or
// disconnected every reply throws.
class WebSocketMessageSender final : public IWebSocketMessageSender {
public:
    explicit WebSocketMessageSender(QWebSocket* socket);

    void sendClientResponse(const nlohmann::json& response) override;
    std::string getClientId() override;

private:
    QString clientId_;
    QPointer<QWebSocket> socket_;
};

}  // namespace kestrane::ws
