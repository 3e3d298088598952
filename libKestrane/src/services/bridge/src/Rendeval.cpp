#include "kestrane/rendeval/Rendeval.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/json/BoundedJson.hpp"
#include "kestrane/json/LogExcerpt.hpp"
#include "kestrane/rendeval/FrontendOrigin.hpp"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QWebSocket>
#include <QWebSocketServer>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrane::rendeval {

namespace bus = agents::bus;
using bus::memberOrNull;

namespace {

constexpr std::string_view kParseError = "Rendeval: error parsing message";
constexpr std::string_view kHandlerError = "Rendeval: error handling message";

// 128 bits from the system's random source, as hexadecimal text.
QString makeConnectionKey() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString key;
    for (const quint32 word : words)
        key += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return key;
}

// Compares in time independent of where the texts first differ.
bool sameText(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<char16_t>(a[i].unicode() ^ b[i].unicode());
    return difference == 0;
}

}  // namespace

Rendeval::Rendeval(std::uint16_t port, QStringList extraOrigins, QObject* parent)
    : QObject(parent),
      port_(port),
      acceptedOrigins_(std::move(extraOrigins)),
      connectionKey_(makeConnectionKey()),
      server_(new QWebSocketServer(QStringLiteral("Rendeval WebSockets Server"), QWebSocketServer::NonSecureMode, this)) {
    acceptedOrigins_.prepend(QString::fromUtf8(kFrontendOrigin.data(), static_cast<qsizetype>(kFrontendOrigin.size())));
    spdlog::debug("Rendeval: service loaded.");
}

Rendeval::~Rendeval() {
    busMessageHandler_ = nullptr;
    appMessageHandler_ = nullptr;
    // The sockets go with the server; none of them may call back into a bridge being destroyed.
    for (QWebSocket* client : clients_)
        client->disconnect(this);
    clients_.clear();
    delete server_;
}

void Rendeval::start() {
    spdlog::debug("Rendeval: starting up websocket server at port: {} ", port_);
    if (server_->isListening())
        return;
    if (!server_->listen(QHostAddress(QHostAddress::LocalHost), port_)) {
        spdlog::error("Rendeval: could not start websocket server");
        return;
    }
    connect(server_, &QWebSocketServer::newConnection, this, &Rendeval::onNewConnection);
    connect(this, &Rendeval::messageEnqueued, this, &Rendeval::sendMessageToClients);
    spdlog::info("Rendeval: websocket server started");
}

void Rendeval::stop() {
    server_->close();
    clients_.clear();
    spdlog::info("Rendeval: websocket server stopped");
}

std::uint16_t Rendeval::listeningPort() const { return server_->isListening() ? server_->serverPort() : 0; }

QUrl Rendeval::address() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/%2").arg(listeningPort()).arg(connectionKey_));
}

void Rendeval::sendMessage(MessageKind kind, const nlohmann::json& payload) {
    // The page tells the user what failed in words, and the part that failed logs its failure as such: many
    // errors the page hears are none (a reply to another participant, the volume of a sound that has just
    // ended). The start of the description is kept here: an error may carry a service's whole answer,
    // megabytes long.
    if (payload.is_object() && payload.contains("error") && !payload["error"].is_null()) {
        spdlog::info("Rendeval: the front end is told that {} failed: {}", memberOrNull(payload, "type").dump(),
                     kestrane::json::logExcerpt(
                         payload["error"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    }
    // makeMessage's text without copying the payload: "data" sorts before "type".
    const std::string text =
        fmt::format(R"({{"bridgeData":{{"data":{},"type":"{}"}}}})", payload.dump(), messageKindName(kind));
    emit messageEnqueued(QString::fromStdString(text));
}

nlohmann::json Rendeval::makeMessage(MessageKind kind, const nlohmann::json& payload) {
    return {{"bridgeData", {{"type", messageKindName(kind)}, {"data", payload}}}};
}

MessageKind Rendeval::messageKind(const nlohmann::json& message) {
    const nlohmann::json* holder = nullptr;
    if (message.contains("bridgeData"))
        holder = &message["bridgeData"];
    else if (message.contains("data"))
        holder = &message["data"];
    if (holder == nullptr)
        return MessageKind::Data;
    // A kind that is missing or no text is no kind.
    const auto& type = memberOrNull(*holder, "type");
    if (!type.is_string())
        return MessageKind::Data;
    std::string text = type.get<std::string>();
    if (text.empty())
        return MessageKind::Data;
    if (text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    for (const auto kind : {MessageKind::AppMessage, MessageKind::BusMessage, MessageKind::Quit}) {
        if (text == messageKindName(kind))
            return kind;
    }
    return MessageKind::Data;
}

std::optional<std::string> Rendeval::refusalOf(const QWebSocket& socket) const {
    if (!acceptsOrigin(socket.origin()))
        return fmt::format("connection from the origin '{}' refused", socket.origin().left(256).toStdString());
    if (!sameText(socket.requestUrl().path(), QLatin1Char('/') + connectionKey_))
        return std::string("connection without this run's key refused");
    return std::nullopt;
}

bool Rendeval::acceptsOrigin(const QString& origin) const {
    return !origin.isEmpty() && acceptedOrigins_.contains(origin, Qt::CaseSensitive);
}

void Rendeval::onNewConnection() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        // The server hands its sockets out without an owner: they go with it, whether listed or not.
        socket->setParent(server_);
        if (const auto refusal = refusalOf(*socket)) {
            spdlog::warn("Rendeval: {}", *refusal);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
        connect(socket, &QWebSocket::textMessageReceived, this, &Rendeval::processTextMessage);
        connect(socket, &QWebSocket::disconnected, this, &Rendeval::socketDisconnected);
        clients_.append(socket);
    }
}

void Rendeval::socketDisconnected() {
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (socket == nullptr)
        return;
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
        spdlog::error("Rendeval: a message larger than the limit of {} bytes was refused and its connection closed",
                      kMaxIncomingMessageBytes);
    }
    clients_.removeAll(socket);
    socket->deleteLater();
}

void Rendeval::sendMessageToClients(QString msg) {
    for (QWebSocket* client : clients_) {
        client->sendTextMessage(msg);
        client->flush();
    }
}

void Rendeval::processTextMessage(QString message) {
    const QByteArray utf8 = message.toUtf8();
    if (utf8.isEmpty())
        return;
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    nlohmann::json parsed;
    try {
        parsed = kestrane::json::parseBounded(text);
    } catch (const std::exception& error) {
        // The start of the text tells what went wrong; a long one would only fill the log.
        constexpr std::size_t kShownBytes = 1024;
        const auto detail = text.size() <= kShownBytes
                                ? fmt::format("{} -> '{}'", error.what(), text)
                                : fmt::format("{} -> '{}...' ({} bytes)", error.what(), text.substr(0, kShownBytes),
                                              text.size());
        spdlog::error("{} -> {}", kParseError, detail);
        bus::CrashReporter::captureException(detail, kParseError);
        return;
    }
    // Nothing the page sends may end the program: a handler's failure is reported here at the latest.
    try {
        dispatch(parsed);
    } catch (const std::exception& error) {
        spdlog::error("{} -> {}", kHandlerError, error.what());
        bus::CrashReporter::captureException(kHandlerError, error.what());
    } catch (...) {
        spdlog::error("{} -> an unknown exception", kHandlerError);
        bus::CrashReporter::captureException(kHandlerError, "an unknown exception");
    }
}

void Rendeval::dispatch(const nlohmann::json& message) {
    switch (messageKind(message)) {
    case MessageKind::AppMessage:
        if (appMessageHandler_)
            appMessageHandler_(memberOrNull(message, "bridgeData"));
        return;
    case MessageKind::BusMessage: {
        const auto& bridgeData = memberOrNull(message, "bridgeData");
        const nlohmann::json* data = nullptr;
        if (bridgeData.contains("bridgeData")) {
            const auto& nested = bridgeData["bridgeData"];
            // A nested member that is no object carries no bus message: like an unrecognised kind.
            if (!nested.is_object())
                return;
            data = &memberOrNull(nested, "data");
        } else if (bridgeData.contains("data")) {
            data = &bridgeData["data"];
        }
        if (data == nullptr) {
            spdlog::error("Rendeval: message does not contain data");
            static const nlohmann::json empty = nlohmann::json::object();
            data = &empty;
        }
        if (busMessageHandler_)
            busMessageHandler_(*data);
        return;
    }
    case MessageKind::Data:
    case MessageKind::Quit:
        return;
    }
}

}  // namespace kestrane::rendeval
