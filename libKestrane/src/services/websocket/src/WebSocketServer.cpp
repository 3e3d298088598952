/*
 * Accepts WebSocket connections, ties each to a service by its URL path and passes the client's
 * messages to that service. Admission runs in stages: the origin check during the handshake, then
 * takePending for room, path, policy, enabled state and greeting, then accept, which records the
 * client. Messages go through receive to handleMessage, which has an unregistered client
 * authorised before its messages are processed. connections_ and clientsByPath_ both hold the
 * accepted sockets and must change together, while leaving_ keeps refused sockets until their
 * closing ends.
 */
#include "kestrane/services/websocket/WebSocketServer.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/json/BoundedJson.hpp"
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/websocket/LogRedaction.hpp"
#include "kestrane/services/websocket/LoginService.hpp"
#include "kestrane/services/websocket/UrlPath.hpp"
#include "kestrane/services/websocket/WebSocketMessageSender.hpp"
#include "kestrane/services/websocket/control_api/ControlApiService.hpp"

#include <QTimer>
#include <QWebSocketCorsAuthenticator>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace kestrane::ws {
namespace {

constexpr const char* kServerName = "Tollvane WebSocket Server";

// The path is decoded and normalised before any lookup, so "/v1/" and "/%761" both give "/v1".
std::string socketPath(const QWebSocket& socket) {
    return normalizeUrlPath(socket.requestUrl().path(QUrl::FullyDecoded).toStdString());
}

// Reads back the id that accept stores as the object name, so it is meaningful only for accepted
// sockets.
std::string clientIdOf(const QWebSocket& socket) { return socket.objectName().toStdString(); }

// The server's references schedule the socket's deletion when the last one goes; a sender reaches the socket
// only through a guarded pointer, so a deleted socket is never touched.
std::shared_ptr<QWebSocket> share(QWebSocket* socket) {
    return {socket, [](QWebSocket* s) { s->deleteLater(); }};
}

void eraseSocket(std::vector<std::shared_ptr<QWebSocket>>& list, const QWebSocket* socket) {
    std::erase_if(list, [socket](const auto& entry) { return entry.get() == socket; });
}

}  // namespace

// policy_ is built from options_ and gate_ from *server_, so the class must declare options_ and
// server_ ahead of them: members are initialised in declaration order, whatever the order written
// here.
WebSocketServer::WebSocketServer(IBusService* busService, QObject* parent, WebSocketServerOptions options)
    : QObject(parent),
      options_(std::move(options)),
      policy_(options_.accountPageOrigins),
      server_(std::make_unique<QWebSocketServer>(kServerName, QWebSocketServer::NonSecureMode)),
      gate_(
          *server_, [this] { return hasRoom(); },
          fmt::format("Every one of the {} places is held by a registered controller: try again later.",
                      kMaxConnections)) {
    // Asked during the handshake; Qt answers a refused one with 403 and the connection never opens.
    connect(
        server_.get(), &QWebSocketServer::originAuthenticationRequired, this,
        [this](QWebSocketCorsAuthenticator* authenticator) {
            const bool admitted = policy_.admitsOrigin(authenticator->origin());
            if (!admitted)
                spdlog::warn("WebSocketServer - Handshake refused (403): browser origin [{}]",
                             authenticator->origin().left(256).toStdString());
            // The answer has to be in place when the signal returns, because Qt reads it right
            // afterwards; a queued slot would come too late, hence the direct connection.
            authenticator->setAllowed(admitted);
        },
        Qt::DirectConnection);
    // Every known path gets an empty list up front, so a broadcast to a path without clients
    // passes quietly and only an unlisted path draws the warning in broadcast.
    for (const char* path : {kPurchasePagePath, kControlApiPath, kLoginPagePath})
        clientsByPath_.try_emplace(path);
    // One shot that makeRoom restarts each time a place is taken, so it fires only after a whole
    // interval without any.
    crowdingCalm_.setSingleShot(true);
    crowdingCalm_.setInterval(kCrowdingCalm);
    connect(&crowdingCalm_, &QTimer::timeout, this, &WebSocketServer::endCrowding);
    registerServices(busService);
}

// Signals are cut before the containers are emptied, so no slot of this server runs on
// half-cleared state.
WebSocketServer::~WebSocketServer() {
    closing_ = true;
    // From here on the server's closed signal no longer reaches onClosed, which would clear the
    // same containers.
    server_->disconnect(this);
    gate_.close();
    for (const auto& connection : connections_)
        connection.socket->disconnect(this);
    for (const auto& socket : leaving_)
        socket->disconnect(this);
    // Both this map and connections_ own the accepted sockets. When the last reference goes, the
    // deleter from share only schedules the deletion.
    clientsByPath_.clear();
    connections_.clear();
    leaving_.clear();
    services_.clear();
}

// One LoginService instance serves both page paths, so they share its state. If its constructor
// throws a BaseException, neither path is registered and takePending refuses their clients with
// "no service at this path".
void WebSocketServer::registerServices(IBusService* busService) {
    try {
        auto login = std::make_shared<auth::LoginService>(busService);
        services_.try_emplace(kPurchasePagePath, login);
        services_.try_emplace(kLoginPagePath, login);
    } catch (const except::BaseException& error) {
        spdlog::error("LoginService has failed during instantiation. Reason: {}", error.what());
    }
}

// Tries the configured ports in order and stays on the first that opens. With none usable, or an
// empty list, it reports the failure and throws ControlApiException.
void WebSocketServer::listen() {
    for (const auto port : options_.ports) {
        spdlog::info("WebSocketServer::listen() - trying port [{}]", port);
        if (!gate_.listen(port)) {
            spdlog::warn("WebSocketServer::listen() - unable to use port [{}]. Reason: {}", port,
                         gate_.errorString().toStdString());
            continue;
        }
        // A unique connection keeps a repeated listen from attaching the slots twice, which would
        // run them twice per signal.
        connect(server_.get(), &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection,
                Qt::UniqueConnection);
        connect(server_.get(), &QWebSocketServer::closed, this, &WebSocketServer::onClosed, Qt::UniqueConnection);
        spdlog::info("WebSocketServer::listen() - using port [{}] for connection requests.", port);
        return;
    }
    agents::bus::CrashReporter::captureException("ControlAPI",
                                                 "WebSocketServer::listen() - No port available for connection");
    throw except::ControlApiException(except::ErrorCode::ControlApiWebSocketServerListen,
                                      "WebSocketServer::listen() has failed");
}

std::uint16_t WebSocketServer::port() const { return gate_.port(); }

// Needs the login path to be registered: at() throws std::out_of_range when the entry is absent.
auth::LoginService* WebSocketServer::getLoginService() {
    return dynamic_cast<auth::LoginService*>(services_.at(kLoginPagePath).get());
}

// Builds the control service on the first call. While one is registered, a later call just enables
// it and leaves all three arguments unused.
void WebSocketServer::registerControlApiService(IBusService* busService,
                                                control_api::IAllowedClientList& allowedClients,
                                                control_api::RequesterEnvironment environment) {
    if (const auto found = services_.find(kControlApiPath); found != services_.end() && found->second) {
        found->second->enable();
        return;
    }
    try {
        auto service = std::make_shared<control_api::ControlApiService>(allowedClients, busService, std::move(environment));
        // Connected before the service is published and enabled, so the events it emits from then
        // on reach broadcast.
        connect(service.get(), &IWebSocketService::broadcastResponse, this, &WebSocketServer::broadcast);
        services_.try_emplace(kControlApiPath, std::move(service));
        enableControlApiService();
    } catch (const except::ControlApiException& error) {
        // The path stays without a service after this, so its clients are refused, but the server
        // and its other services keep running.
        spdlog::error("ControlApiService has failed during instantiation. Reason: {}", error.what());
    }
}

void WebSocketServer::enableControlApiService() {
    if (auto service = serviceAt(kControlApiPath)) {
        spdlog::info("WebSocketServer: Enabling control api service");
        service->enable();
    }
}

void WebSocketServer::disableControlApiService() {
    if (auto service = serviceAt(kControlApiPath)) {
        spdlog::info("WebSocketServer: Disabling control api service");
        service->disable();
    }
}

control_api::ControlApiService* WebSocketServer::getControlApiService() {
    return dynamic_cast<control_api::ControlApiService*>(services_.at(kControlApiPath).get());
}

// Returns a shared reference rather than a raw pointer, which keeps the service alive for the
// caller even if services_ is cleared meanwhile. An unknown path gives null.
std::shared_ptr<IWebSocketService> WebSocketServer::serviceAt(const std::string& path) const {
    const auto found = services_.find(path);
    return found == services_.end() ? nullptr : found->second;
}

// Matches by socket address and returns end() when there is no entry. The iterator lasts only
// until connections_ next changes, so callers copy what they need beyond that.
std::vector<WebSocketServer::Connection>::const_iterator WebSocketServer::findConnection(
    const QWebSocket* socket) const {
    return std::ranges::find_if(connections_,
                                [socket](const Connection& entry) { return entry.socket.get() == socket; });
}

void WebSocketServer::onNewConnection() { takePending(); }

// Registered means authorised by the service at the connection's path; without a service there,
// the connection counts as unregistered and may lose its place.
bool WebSocketServer::isRegistered(const Connection& connection) const {
    const auto service = serviceAt(connection.path);
    return service && service->isClientAuthorized(connection.clientId);
}

spdlog::level::level_enum WebSocketServer::connectionLogLevel() const {
    // A program that opens connections as fast as places are taken would otherwise fill the log and rotate
    // the older one away; the crowding itself is logged when it starts and when it ends.
    return crowded_ ? spdlog::level::debug : spdlog::level::info;
}

// There is room while a place is free or at least one holder is unregistered and could be
// displaced by makeRoom. This only answers the question and removes nobody.
bool WebSocketServer::hasRoom() const {
    return connections_.size() < kMaxConnections ||
           !std::ranges::all_of(connections_, [this](const Connection& entry) { return isRegistered(entry); });
}

// Frees one place by closing the unregistered client that has been connected longest. Returns
// false, changing nothing, when every client is registered.
bool WebSocketServer::makeRoom() {
    // accept appends to connections_, so the first match from the front is also the oldest.
    const auto oldest =
        std::ranges::find_if(connections_, [this](const Connection& entry) { return !isRegistered(entry); });
    if (oldest == connections_.end())
        return false;
    ++placesTaken_;
    // Restarting the timer on each taken place puts off endCrowding. With a calm of N seconds,
    // places taken at 0 and N-1 end the crowding at 2N-1, with one start and one end message for
    // the whole spell.
    crowdingCalm_.start();
    if (!std::exchange(crowded_, true))
        spdlog::warn(
            "WebSocketServer::onNewConnection() - all {} places taken: each new connection takes the place "
            "of the unregistered client that came first",
            kMaxConnections);
    // A copy of the shared pointer, since forget erases the entry that oldest points to and drops
    // the server's own references to the socket.
    const std::shared_ptr<QWebSocket> socket = oldest->socket;
    spdlog::debug("WebSocketServer - Client [{}] closed: its place went to a new connection", oldest->clientId);
    // Has to come before refuse: forget disconnects all the socket's signals from this server,
    // including the one refuse adds to learn when the closing is done.
    forget(*socket);
    refuse(socket, QStringLiteral("not registered, and a new connection needed the place"));
    return true;
}

// Runs once the calm interval has passed. The exchange reports the count and resets it to zero, so
// the next crowding starts counting afresh.
void WebSocketServer::endCrowding() {
    crowded_ = false;
    spdlog::warn(
        "WebSocketServer - no place taken for {} s: {} new connections took the place of unregistered "
        "clients meanwhile",
        kCrowdingCalm.count(), std::exchange(placesTaken_, 0));
}

// Closes a socket with a policy code and a reason the client can read. It must not be in
// connections_ any more, or not yet, as leaving_ takes over its ownership.
void WebSocketServer::refuse(const std::shared_ptr<QWebSocket>& socket, const QString& reason) {
    // Kept until the closing is done: deleting the socket now would cut it off without the reason.
    connect(socket.get(), &QWebSocket::disconnected, this, [this, gone = socket.get()] {
        // The captured pointer is compared, not dereferenced. Capturing the shared pointer instead
        // would let the connection hold the socket it belongs to.
        std::erase_if(leaving_, [gone](const auto& entry) { return entry.get() == gone; });
    });
    // Listed before close is called, so the handler above finds the entry however soon
    // disconnected is emitted.
    leaving_.push_back(socket);
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
}

// Takes each waiting connection through the admission checks. A failed check ends in refuse, so
// the client gets a close reason, and the loop goes on with the next one.
void WebSocketServer::takePending() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (server_->hasPendingConnections()) {
        // Owned from the start: if the loop moves on without storing the socket, the last
        // reference goes and its deletion is scheduled.
        const auto socket = share(server_->nextPendingConnection());
        gate_.handshakeDone(*socket);
        // One that ended while it waited would never be told gone.
        if (!socket->isValid())
            continue;
        // makeRoom is reached only when all places are taken, and calling it already evicts a
        // client. The gate's earlier hasRoom answer may be outdated by now, so the limit is
        // checked again.
        if (connections_.size() >= kMaxConnections && !makeRoom()) {
            // Every place went to a registered client while this one's handshake ran.
            spdlog::warn("WebSocketServer::onNewConnection() - refused: all {} places are held by registered clients",
                         kMaxConnections);
            refuse(socket, QStringLiteral("every place is held by a registered controller: try again later"));
            continue;
        }
        const std::string path = socketPath(*socket);
        const auto service = serviceAt(path);
        if (!service) {
            spdlog::warn("WebSocketServer::onNewConnection() - Service not found [{}]", path);
            refuse(socket, QStringLiteral("no service at this path"));
            continue;
        }
        spdlog::log(connectionLogLevel(), "WebSocketServer::onNewConnection() from client request URL [{}]", path);
        // A value here means refusal. The detailed cause goes to the log, while the client gets
        // only a general sentence.
        if (const auto refusal = policy_.refusal(path, socket->peerAddress(), socket->origin())) {
            spdlog::warn("WebSocketServer::onNewConnection() - Connection refused [{}]: {}", path, *refusal);
            refuse(socket, QStringLiteral("not allowed from this peer or page"));
            continue;
        }
        if (!service->isEnabled()) {
            spdlog::warn("WebSocketServer::onNewConnection() - Service not enabled [{}]", path);
            refuse(socket, QStringLiteral("this service is switched off"));
            continue;
        }
        // The greeting doubles as the service's consent: an empty string means the client is
        // turned away.
        const std::string greeting = service->onNewConnection(socket->requestUrl(), connectionLogLevel());
        if (greeting.empty()) {
            spdlog::warn("WebSocketServer::onNewConnection() - No response received [{}]", path);
            refuse(socket, QStringLiteral("the service did not answer"));
            continue;
        }
        accept(socket, path, greeting);
    }
}

// Turns an admitted socket into a client: sets its limits, names it, greets it, records it in both
// containers and starts its registration deadline.
void WebSocketServer::accept(const std::shared_ptr<QWebSocket>& socket, const std::string& path,
                             const std::string& greeting) {
    socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    // The id lives in the object name as well as in the entry, because WebSocketMessageSender and
    // clientIdOf read it from the socket. It must be set before any sender is made.
    const std::string clientId = agents::bus::Uuid::generate().toString();
    socket->setObjectName(QString::fromStdString(clientId));
    socket->sendTextMessage(QString::fromStdString(greeting));
    // The two records are made together and forget removes them together; a socket in only one
    // would miss broadcasts or have its messages dropped.
    connections_.push_back({socket, path, clientId});
    clientsByPath_[path].push_back(socket);
    // The connection names its socket: asking QObject::sender() instead walks every connection made to the
    // server, two per client, on each message.
    connect(socket.get(), &QWebSocket::textMessageReceived, this,
            [this, receiver = socket.get()](const QString& message) { receive(*receiver, message); });
    connect(socket.get(), &QWebSocket::disconnected, this, &WebSocketServer::onDisconnected);
    // The timer goes with the socket, its connection with either.
    auto* registration = new QTimer(socket.get());
    registration->setSingleShot(true);
    connect(registration, &QTimer::timeout, this, [this, receiver = socket.get()] { closeIfUnregistered(*receiver); });
    registration->start(kRegistrationTimeout);
}

// Runs when a client's registration time is up. Closing is enough here, since the disconnected
// signal then leads to forget.
void WebSocketServer::closeIfUnregistered(QWebSocket& socket) {
    const auto connection = findConnection(&socket);
    // The timer belongs to the socket, so it can still fire for one that makeRoom has already
    // forgotten and that is just finishing its close.
    if (connection == connections_.end())
        return;
    const auto service = serviceAt(connection->path);
    if (!service || service->isClientAuthorized(connection->clientId))
        return;
    const auto reason = fmt::format("not registered within {} s", kRegistrationTimeout.count());
    spdlog::warn("WebSocketServer - Client [{}] closed: {}", connection->clientId, reason);
    socket.close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromStdString(reason));
}

void WebSocketServer::onMessage(const QString& message) {
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (socket == nullptr) {
        spdlog::warn("WebSocketServer::onMessage() invalid sender was returned from Qt");
        return;
    }
    receive(*socket, message);
}

// Handles messages only from sockets in connections_. The text of any other is not logged as it
// stands but passed through unshownText.
void WebSocketServer::receive(QWebSocket& socket, const QString& message) {
    const auto connection = findConnection(&socket);
    if (connection == connections_.end()) {
        spdlog::warn("WebSocketServer::onMessage() - Invalid WebSocket instance. The message will NOT be processed [{}]",
                     unshownText(message.toStdString()));
        return;
    }
    // A client that sends faster than it reads its replies would make us hold them without end.
    if (socket.bytesToWrite() > kMaxReplyBacklogBytes) {
        spdlog::warn("WebSocketServer::onMessage() - Client [{}] closed: more than {} bytes of replies unread",
                     connection->clientId, kMaxReplyBacklogBytes);
        socket.close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("reply backlog over 8 MiB"));
        return;
    }
    // Copies: a reply that finds its client gone removes the client's entry before the handling ends.
    handleMessage(socket, connection->path, connection->clientId, message);
}

// Until the client is authorised, each message counts as an attempt to register and is not
// processed as a request as well. A failed attempt closes the connection.
void WebSocketServer::handleMessage(QWebSocket& socket, std::string path, std::string clientId,
                                    const QString& message) {
    const std::string text = message.toStdString();
    try {
        const auto& service = services_.at(path);
        // The sender keeps only a guarded pointer to the socket, so a service may hold on to it
        // for a late reply.
        MessageData messageData{path, kestrane::json::parseBounded(text), std::make_shared<WebSocketMessageSender>(&socket)};
        if (service->isClientAuthorized(clientId)) {
            service->processMessage(messageData);
        } else if (service->authorizeClient(messageData)) {
            spdlog::info("WebSocketServer::onMessage() - Client [{}] logged in successfully to service [{}].", clientId,
                         path);
        } else {
            spdlog::error("WebSocketServer::onMessage() - Authorization failed: message[{}]",
                          redactedForLog(messageData.payload));
            socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
        }
    } catch (const except::WebSocketMessageSenderException& error) {
        // The client left before its reply. There is nobody to answer or close, so logging is all
        // that remains.
        spdlog::error("WebSocketServer::onMessage() - Sending the response [{}]", error.what());
    } catch (const kestrane::json::NestingTooDeep& error) {
        // Whatever walked such a value would overflow its stack; a client that sends one is not a controller.
        spdlog::error("WebSocketServer::onMessage() - Client [{}] closed: {} message[{}]", clientId, error.what(),
                      unshownText(text));
        socket.close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromUtf8(error.what()));
    } catch (const nlohmann::json::exception& error) {
        // The text may be anything, secrets included; its parse error says where it went wrong.
        spdlog::error("WebSocketServer::onMessage() - Parsing has failed: {} message[{}]", error.what(),
                      unshownText(text));
    } catch (const std::exception& error) {
        // Must stay the last handler: the JSON exceptions derive from std::exception and would end
        // up here if it came first. Neither of these two handlers closes the connection, so the
        // client may go on after a faulty message.
        spdlog::error("WebSocketServer::onMessage() - Parsing has failed: {} message[{}]", error.what(),
                      unshownText(text));
    }
}

// Sends one payload to the clients of a path, or only to those whose ids are listed when
// onlyListedClients is set. With clients A, B and C and the list {A, C}, B is skipped.
void WebSocketServer::broadcast(const BroadcastData& broadcastData) {
    const auto list = clientsByPath_.find(broadcastData.servicePath);
    if (list == clientsByPath_.end()) {
        spdlog::warn("WebSocketServer::broadcast() - No clients listed for [{}]", broadcastData.servicePath);
        return;
    }
    const auto& clients = list->second;
    std::string serialised;
    try {
        // Serialised once for all clients and before the first send. dump throws on text that is
        // not valid UTF-8, and then nobody receives anything.
        serialised = broadcastData.payload.dump();
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("WebSocketServer::broadcast() - Cannot send to {}: {}", broadcastData.servicePath, error.what());
        return;
    }
    const QString text = QString::fromStdString(serialised);
    // Dead sockets are noted but left in the list, which must not change while it is iterated;
    // onDisconnected takes them out. The report goes out once per broadcast, however many are
    // gone.
    bool someoneGone = false;
    for (const auto& socket : clients) {
        if (!socket || !socket->isValid()) {
            someoneGone = true;
            continue;
        }
        if (broadcastData.onlyListedClients &&
            std::ranges::find(broadcastData.clientIds, clientIdOf(*socket)) == broadcastData.clientIds.end())
            continue;
        socket->sendTextMessage(text);
        if (spdlog::should_log(spdlog::level::debug))
            spdlog::debug("WebSocketServer::broadcast() to {} -> {}", broadcastData.servicePath,
                          redactedForLog(broadcastData.payload));
    }
    if (someoneGone) {
        constexpr const char* kGone = "WebSocketServer::broadcast() - Some client(s) connection is not available anymore.";
        spdlog::error(kGone);
        agents::bus::CrashReporter::captureException("WebSocketServer", kGone);
    }
}

// Works only as a slot, because sender() is null in a direct call.
void WebSocketServer::onDisconnected() {
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (socket == nullptr || closing_)
        return;
    spdlog::log(connectionLogLevel(), "WebSocketServer::onDisconnected() - socket disconnected with code [{}].",
                static_cast<int>(socket->closeCode()));
    // The socket may have been forgotten already, and the service must not be told of the same
    // departure twice.
    if (findConnection(socket) == connections_.end())
        return;
    forget(*socket);
}

// Removes a client from its service, its path list and connections_. The socket stays usable
// throughout, as even the last reference only schedules its deletion.
void WebSocketServer::forget(QWebSocket& socket) {
    for (auto& [path, clients] : clientsByPath_) {
        spdlog::debug("WebSocketServer::onDisconnected() - {} clients registered for service [{}].", clients.size(),
                      path);
        if (std::ranges::none_of(clients, [&socket](const auto& entry) { return entry.get() == &socket; }))
            continue;
        const std::string clientId = clientIdOf(socket);
        // The service drops its authorisation for the id here; a service that has been removed
        // needs no notice.
        if (const auto service = serviceAt(path))
            service->onDisconnected(clientId);
        eraseSocket(clients, &socket);
        spdlog::log(
            connectionLogLevel(),
            "WebSocketServer::onDisconnected() - Client [{}] disconnected from service [{}], remaining {} clients",
            clientId, path, clients.size());
        // accept lists a socket under a single path, so the search can stop at the first hit.
        break;
    }
    // Ends message and disconnect signals to this server, so a socket that is still closing cannot
    // bring its old client back into play.
    socket.disconnect(this);
    std::erase_if(connections_, [&socket](const Connection& entry) { return entry.socket.get() == &socket; });
}

// Once the server has closed, services go along with the clients, so a later
// registerControlApiService builds a new service instead of enabling the old one.
void WebSocketServer::onClosed() {
    connections_.clear();
    clientsByPath_.clear();
    services_.clear();
}

}  // namespace kestrane::ws
