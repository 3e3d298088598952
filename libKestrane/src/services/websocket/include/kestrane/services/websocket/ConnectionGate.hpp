#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace kestrane::ws {

// A client that has not sent its whole opening handshake by then is closed, as Qt's own listener does.
inline constexpr std::chrono::seconds kHandshakeTimeout{10};
// How long a refused client is told to wait before it tries again.
inline constexpr std::chrono::seconds kBusyRetryAfter{5};

// The listening sockets in front of the WebSocket handshake: each connection is either handed to the
// handshake or, when the server has no place it could give, answered "503 Service Unavailable" with
// Retry-After, so that no client is left without an answer. Main thread only.
class ConnectionGate : public QObject {
    Q_OBJECT
public:
    // `hasRoom` is asked for each new connection; `busyReason` is the refusal's text.
    ConnectionGate(QWebSocketServer& handshakes, std::function<bool()> hasRoom, std::string busyReason);
    ~ConnectionGate() override;

    // Listens on the loopback addresses at `port`: IPv4 or nothing, and IPv6 where the machine has it.
    bool listen(std::uint16_t port);
    QString errorString() const;
    std::uint16_t port() const;
    void close();
    // The socket came out of its handshake: its time limit no longer runs.
    void handshakeDone(const QWebSocket& socket);

private:
    struct Handshake {
        QPointer<QTcpSocket> socket;
        QTimer* limit;
    };

    void takeConnections(QTcpServer& listener);
    void endHandshake(QTcpSocket* socket);

    QWebSocketServer& handshakes_;
    std::function<bool()> hasRoom_;
    std::string busyReason_;
    std::unique_ptr<QTcpServer> ipv4_;
    std::unique_ptr<QTcpServer> ipv6_;
    std::vector<Handshake> inHandshake_;
};

}  // namespace kestrane::ws
