#include "kestrane/services/websocket/BusyRefusal.hpp"

#include <QTcpSocket>
#include <QTimer>

#include <fmt/format.h>

#include <memory>

namespace kestrane::ws {
namespace {

// A request head is far smaller; a client that sends more is answered without reading further.
constexpr qsizetype kMaxRequestHeadBytes = 16 * 1024;
constexpr std::chrono::seconds kAnswerLimit{3};

QByteArray busyAnswer(std::chrono::seconds retryAfter, const std::string& reason) {
    const std::string body = reason + "\n";
    return QByteArray::fromStdString(
        fmt::format("HTTP/1.1 503 Service Unavailable\r\n"
                    "Retry-After: {}\r\n"
                    "Content-Type: text/plain; charset=utf-8\r\n"
                    "Content-Length: {}\r\n"
                    "Connection: close\r\n\r\n{}",
                    retryAfter.count(), body.size(), body));
}

}  // namespace

void refuseAsBusy(QTcpSocket* socket, std::chrono::seconds retryAfter, const std::string& reason) {
    auto head = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    const QByteArray answer = busyAnswer(retryAfter, reason);
    const auto readHead = [socket, head, answered, answer] {
        if (*answered)
            return;
        head->append(socket->readAll());
        if (!head->contains("\r\n\r\n") && head->size() < kMaxRequestHeadBytes)
            return;
        *answered = true;
        socket->write(answer);
        socket->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, readHead);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    limit->start(kAnswerLimit);
    readHead();
}

}  // namespace kestrane::ws
