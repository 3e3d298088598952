#pragma once

#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <optional>
#include <vector>

namespace kestrane::webtest {

// A loopback WebSocket server in the place of the front-end bridge: it keeps what the page's socket
// brings (its Origin and its text messages).
class StandInBridge {
public:
    StandInBridge() : server_(QStringLiteral("stand-in bridge"), QWebSocketServer::NonSecureMode) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            sockets_.emplace_back(server_.nextPendingConnection());
            origin_ = sockets_.back()->origin();
            QObject::connect(sockets_.back().get(), &QWebSocket::textMessageReceived,
                             [this](const QString& text) { messages_.push_back(text); });
        });
    }

    std::uint16_t port() const { return server_.serverPort(); }
    const std::optional<QString>& origin() const { return origin_; }
    const std::vector<QString>& messages() const { return messages_; }

private:
    QWebSocketServer server_;
    std::vector<std::unique_ptr<QWebSocket>> sockets_;
    std::optional<QString> origin_;
    std::vector<QString> messages_;
};

}  // namespace kestrane::webtest
