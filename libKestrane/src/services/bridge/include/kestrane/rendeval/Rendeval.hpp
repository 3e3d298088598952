#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/rendeval/Message.hpp"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QWebSocket;
class QWebSocketServer;

namespace kestrane::rendeval {

// The local WebSocket server the web front end talks to: JSON text frames {"bridgeData": {"type", "data"}}.
// Listens on 127.0.0.1 only and keeps only connections whose opening handshake names an accepted Origin
// and whose path is this run's key: an Origin header is only a browser's word, and any local program may
// connect to a loopback port, so the key (which only the page's start URL carries) is what lets the page
// in and keeps other programs and users off the desktop's bus. Frames from the page are bounded in size
// and nothing they carry can end the program. Lives on the main
// thread; sendMessage may be called from any thread.
class Rendeval : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const nlohmann::json&)>;

    // Larger incoming messages (and frames) close their connection.
    static constexpr qint64 kMaxIncomingMessageBytes = 1 << 20;

    // `extraOrigins`: page origins accepted besides the front end's own (a served copy of it, for tests).
    Rendeval(std::uint16_t port, QStringList extraOrigins, QObject* parent = nullptr);
    ~Rendeval() override;

    void setAppMessageHandler(Handler handler) { appMessageHandler_ = std::move(handler); }
    void setBusMessageHandler(Handler handler) { busMessageHandler_ = std::move(handler); }

    // Listens; a port in use leaves the bridge without clients, and what is sent is dropped.
    void start();
    // No new connections; open sockets go with the server.
    void stop();

    void sendMessage(MessageKind kind, const nlohmann::json& payload);
    static nlohmann::json makeMessage(MessageKind kind, const nlohmann::json& payload);
    static MessageKind messageKind(const nlohmann::json& message);

    // The port listened on (the one chosen when 0 was given); 0 when not listening.
    std::uint16_t listeningPort() const;
    // This run's key: random, made by the constructor, never logged.
    const QString& connectionKey() const { return connectionKey_; }
    // Where the page connects: ws://127.0.0.1:<port>/<key>.
    QUrl address() const;

signals:
    void messageEnqueued(QString msg);

private slots:
    void onNewConnection();
    void sendMessageToClients(QString msg);
    void processTextMessage(QString message);
    void socketDisconnected();

private:
    bool acceptsOrigin(const QString& origin) const;
    // Why a new connection may not join, if it may not.
    std::optional<std::string> refusalOf(const QWebSocket& socket) const;
    void dispatch(const nlohmann::json& message);

    std::uint16_t port_;
    QStringList acceptedOrigins_;
    QString connectionKey_;
    QWebSocketServer* server_;
    QList<QWebSocket*> clients_;
    Handler busMessageHandler_;
    Handler appMessageHandler_;
};

}  // namespace kestrane::rendeval
