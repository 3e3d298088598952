#pragma once

#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <optional>
#include <vector>

namespace kestrane::webtest {

// A loopback WebSocket server in the place of the front-end bridge: it keeps what the page's socket
// brings (its Origin, the path that names the key, and its text messages).
class StandInBridge {
public:
    // The run's key as the bridge makes it: 32 hexadecimal digits.
    static constexpr const char* kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

    StandInBridge() : server_(QStringLiteral("stand-in bridge"), QWebSocketServer::NonSecureMode) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            sockets_.emplace_back(server_.nextPendingConnection());
            origin_ = sockets_.back()->origin();
            path_ = sockets_.back()->requestUrl().path();
            QObject::connect(sockets_.back().get(), &QWebSocket::textMessageReceived,
                             [this](const QString& text) { messages_.push_back(text); });
        });
    }

    std::uint16_t port() const { return server_.serverPort(); }
    const std::optional<QString>& origin() const { return origin_; }
    const std::optional<QString>& path() const { return path_; }
    const std::vector<QString>& messages() const { return messages_; }

private:
    QWebSocketServer server_;
    std::vector<std::unique_ptr<QWebSocket>> sockets_;
    std::optional<QString> origin_;
    std::optional<QString> path_;
    std::vector<QString> messages_;
};

}  // namespace kestrane::webtest
