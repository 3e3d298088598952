#include "kestrane/services/websocket/ConnectionGate.hpp"

#include "kestrane/services/websocket/BusyRefusal.hpp"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace kestrane::ws {

ConnectionGate::ConnectionGate(QWebSocketServer& handshakes, std::function<bool()> hasRoom, std::string busyReason)
    : handshakes_(handshakes),
      hasRoom_(std::move(hasRoom)),
      busyReason_(std::move(busyReason)),
      ipv4_(std::make_unique<QTcpServer>()),
      ipv6_(std::make_unique<QTcpServer>()) {
    // Qt's handshake refuses beyond its queue of connections not yet taken without a word; this server takes
    // each one as it comes, so the queue never fills.
    handshakes_.setMaxPendingConnections(1024);
    for (QTcpServer* listener : {ipv4_.get(), ipv6_.get()})
        connect(listener, &QTcpServer::newConnection, this, [this, listener] { takeConnections(*listener); });
}

ConnectionGate::~ConnectionGate() { close(); }

bool ConnectionGate::listen(std::uint16_t port) {
    if (!ipv4_->listen(QHostAddress::LocalHost, port))
        return false;
    // Clients that resolve "localhost" to ::1 reach the same port there.
    if (!ipv6_->listen(QHostAddress::LocalHostIPv6, port))
        spdlog::warn("WebSocketServer::listen() - port [{}] not available on ::1. Reason: {}", port,
                     ipv6_->errorString().toStdString());
    return true;
}

QString ConnectionGate::errorString() const { return ipv4_->errorString(); }

std::uint16_t ConnectionGate::port() const { return ipv4_->serverPort(); }

void ConnectionGate::close() {
    ipv4_->close();
    ipv6_->close();
}

void ConnectionGate::takeConnections(QTcpServer& listener) {
    while (QTcpSocket* socket = listener.nextPendingConnection()) {
        if (!hasRoom_()) {
            refuseAsBusy(socket, kBusyRetryAfter, busyReason_);
            continue;
        }
        // Qt's own listener limits the handshake's time; one handed over is limited here.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, this, [this, socket] {
            endHandshake(socket);
            socket->abort();
        });
        limit->start(kHandshakeTimeout);
        connect(socket, &QObject::destroyed, this, [this, socket] { endHandshake(socket); });
        inHandshake_.push_back({socket, limit});
        handshakes_.handleConnection(socket);
    }
}

void ConnectionGate::handshakeDone(const QWebSocket& socket) {
    // The WebSocket keeps the peer's address and port, which name its TCP connection among those open.
    const auto done = std::ranges::find_if(inHandshake_, [&socket](const Handshake& entry) {
        return entry.socket && entry.socket->peerPort() == socket.peerPort() &&
               entry.socket->peerAddress() == socket.peerAddress();
    });
    if (done == inHandshake_.end())
        return;
    QTcpSocket* tcp = done->socket;
    delete done->limit;
    disconnect(tcp, &QObject::destroyed, this, nullptr);
    inHandshake_.erase(done);
}

void ConnectionGate::endHandshake(QTcpSocket* socket) {
    std::erase_if(inHandshake_, [socket](const Handshake& entry) { return entry.socket == socket || !entry.socket; });
}

}  // namespace kestrane::ws
