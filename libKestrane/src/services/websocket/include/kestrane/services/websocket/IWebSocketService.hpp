#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/websocket/IWebSocketMessageSender.hpp"

#include <QMetaType>
#include <QObject>
#include <QUrl>

#include <spdlog/common.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::ws {

// One received text message as the server hands it to the service of the client's path.
struct MessageData {
    std::string servicePath;
    nlohmann::json payload;
    std::shared_ptr<IWebSocketMessageSender> sender;
};

// A message for some or all clients of one path.
struct BroadcastData {
    std::string servicePath;
    nlohmann::json payload;
    bool onlyListedClients = false;
    std::vector<std::string> clientIds;
};

// A service the server hosts under one or more paths. onNewConnection and isEnabled run while the server
// holds its connection lock: they must not broadcast.
class IWebSocketService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // For each message of a client not yet authorised: true authorises it, false makes the server close it.
    virtual bool authorizeClient(const MessageData& messageData) = 0;
    virtual bool isClientAuthorized(std::string_view clientId) = 0;
    // The greeting for a new connection; the empty text refuses it. The line it logs goes at `logLevel`, the
    // server's for each connection's coming and going.
    virtual std::string onNewConnection(const QUrl& requestUrl, spdlog::level::level_enum logLevel) = 0;
    virtual void processMessage(const MessageData& messageData) = 0;
    virtual void onDisconnected(std::string_view clientId) = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual bool isEnabled() = 0;
    // Emits broadcastResponse addressed to the service's audience on `path`.
    virtual void broadcast(const nlohmann::json& message, const std::string& path) = 0;

signals:
    void broadcastResponse(kestrane::ws::BroadcastData broadcastData);
};

}  // namespace kestrane::ws

Q_DECLARE_METATYPE(kestrane::ws::BroadcastData)
