#pragma once

#include "kestrane/services/websocket/ConnectionGate.hpp"
#include "kestrane/services/websocket/ConnectionPolicy.hpp"
#include "kestrane/services/websocket/IWebSocketService.hpp"
#include "kestrane/services/websocket/control_api/ControlApiDataRequester.hpp"
#include "kestrane/services/websocket/control_api/IAllowedClientList.hpp"

#include <QObject>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <spdlog/common.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
class IBusService;
}

namespace kestrane::ws {

namespace auth {
class LoginService;
}
namespace control_api {
class ControlApiService;
}

struct WebSocketServerOptions {
    // Tried in order; the first one free on the loopback address is used.
    std::vector<std::uint16_t> ports{59129, 39273, 42152, 43782, 46667, 35679, 37170, 38501, 33952, 30546};
    // The origins of the account pages that report logins and purchases.
    std::vector<std::string> accountPageOrigins;
};

// Bounds on what one client may make the server hold.
inline constexpr std::uint64_t kMaxIncomingMessageBytes = 64 * 1024;
inline constexpr qint64 kMaxReplyBacklogBytes = 8 * 1024 * 1024;
// A connection beyond the limit takes the place of the one that has waited longest without registering (its
// service has not authorised it), so that a controller always gets in whatever unregistered clients do; when
// every place is held by a registered client, a new connection is refused with "503 Service Unavailable".
inline constexpr std::size_t kMaxConnections = 128;
// A client that has not registered by then is closed.
inline constexpr std::chrono::seconds kRegistrationTimeout{5};
// The crowding (places being taken from unregistered clients) is over once no place has been taken for this
// long: longer than an unregistered client may hold its place, so that a program that lets its connections
// time out, or pauses between bursts, does not end it and start it again, each time with a line for every
// connection.
inline constexpr std::chrono::seconds kCrowdingCalm{2 * kRegistrationTimeout};

// The local WebSocket server: listens on the loopback addresses only (IPv4 and, where the machine has it,
// IPv6), routes each connection by its path to a service, greets it, hands its text messages to the
// service and delivers the services' broadcasts. Main thread only.
class WebSocketServer : public QObject {
    Q_OBJECT
public:
    WebSocketServer(IBusService* busService, QObject* parent = nullptr, WebSocketServerOptions options = {});
    ~WebSocketServer() override;

    // Throws ControlApiException (after one crash report) when no port of the list is free.
    void listen();
    std::uint16_t port() const;

    auth::LoginService* getLoginService();

    // Registers the control API under "/v1" and enables it, or only enables it when it is registered; the
    // allowed client keys come from `allowedClients`, which must outlive the server.
    void registerControlApiService(IBusService* busService, control_api::IAllowedClientList& allowedClients,
                                   control_api::RequesterEnvironment environment = {});
    void enableControlApiService();
    void disableControlApiService();
    control_api::ControlApiService* getControlApiService();

public slots:
    void onNewConnection();
    void broadcast(const kestrane::ws::BroadcastData& broadcastData);
    // A text message of the sending socket; the accepted sockets are connected past it, naming themselves.
    void onMessage(const QString& message);
    void onDisconnected();
    void onClosed();

private:
    // An accepted client with what its messages need of it and never changes while it is connected: the
    // normalised path of its request URL and its client id.
    struct Connection {
        std::shared_ptr<QWebSocket> socket;
        std::string path;
        std::string clientId;
    };

    void registerServices(IBusService* busService);
    // Takes the connections whose handshake is done.
    void takePending();
    bool isRegistered(const Connection& connection) const;
    // The level of the lines each connection's coming and going writes.
    spdlog::level::level_enum connectionLogLevel() const;
    // Whether a new connection can have a place, now or by taking an unregistered client's.
    bool hasRoom() const;
    // Closes the unregistered client that came first, if there is one, and frees its place at once.
    bool makeRoom();
    void endCrowding();
    // Closes a connection that gets no place, with the reason, and keeps it until the closing is done.
    void refuse(const std::shared_ptr<QWebSocket>& socket, const QString& reason);
    // The bookkeeping of a client that goes: its service is told, its entries go.
    void forget(QWebSocket& socket);
    void closeIfUnregistered(QWebSocket& socket);
    void accept(const std::shared_ptr<QWebSocket>& socket, const std::string& path, const std::string& greeting);
    void receive(QWebSocket& socket, const QString& message);
    void handleMessage(QWebSocket& socket, std::string path, std::string clientId, const QString& message);
    std::shared_ptr<IWebSocketService> serviceAt(const std::string& path) const;
    std::vector<Connection>::const_iterator findConnection(const QWebSocket* socket) const;

    WebSocketServerOptions options_;
    ConnectionPolicy policy_;
    std::unique_ptr<QWebSocketServer> server_;
    ConnectionGate gate_;
    std::map<std::string, std::shared_ptr<IWebSocketService>> services_;
    std::vector<Connection> connections_;
    std::map<std::string, std::vector<std::shared_ptr<QWebSocket>>> clientsByPath_;
    // Clients whose place was taken, kept until their closing is done so that it reaches them.
    std::vector<std::shared_ptr<QWebSocket>> leaving_;
    std::atomic<bool> closing_{false};
    // Whether places are being taken from unregistered clients; logged once each time it starts and ends, with
    // how many were taken. Each place taken starts the calm again.
    bool crowded_ = false;
    std::size_t placesTaken_ = 0;
    QTimer crowdingCalm_;
};

}  // namespace kestrane::ws
