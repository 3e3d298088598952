#pragma once

// An in-process front end: a QWebSocket that connects to the bridge under a given Origin and keeps what
// it receives.
#include "QtTestLoop.hpp"

#include <QUrl>
#include <QWebSocket>

#include <string>
#include <vector>

namespace kestrane::rendeval::testing {

class BridgeClient {
public:
    // `address`: the bridge's, key included. An empty origin sends no Origin header.
    BridgeClient(const QUrl& address, const QString& origin) : socket_(origin) {
        QObject::connect(&socket_, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] { disconnected = true; });
        QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { received.push_back(text.toStdString()); });
        socket_.open(address);
    }

    // Connected, or refused and closed.
    bool settle() { return kittest::processEventsUntil([this] { return connected || disconnected; }); }
    bool waitForMessages(std::size_t count) {
        return kittest::processEventsUntil([&] { return received.size() >= count || disconnected; }) &&
               received.size() >= count;
    }
    void send(const std::string& text) { socket_.sendTextMessage(QString::fromStdString(text)); }
    QWebSocket& socket() { return socket_; }

    bool connected = false;
    bool disconnected = false;
    std::vector<std::string> received;

private:
    QWebSocket socket_;
};

}  // namespace kestrane::rendeval::testing
