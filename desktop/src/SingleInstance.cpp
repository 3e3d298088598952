/*
 * Keeps one running program per folder and lets later starts hand it their work. A lock on
 * desktop.lock decides who is first; the first one listens on desktop.socket in the same folder. A
 * later start connects there, writes a link or the request to restore the windows, and closes. The
 * handler gathers the bytes until that close and then emits the matching signal.
 */
#include "kestrane/desktop/SingleInstance.hpp"

#include "kestrane/desktop/DeepLinkRouter.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include <QLocalSocket>

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrane {

namespace {

// Applies to the connection and to the write separately, so a send can block its caller for up to
// about 4 seconds.
constexpr int kConnectWaitMs = 2000;

}  // namespace

SingleInstanceLock::SingleInstanceLock(const std::filesystem::path& folder) {
    const auto path = folder / "desktop.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The kernel drops the lock when its holder ends, even by a crash, so a leftover lock file
    // blocks nobody. O_CLOEXEC keeps programs started from here from inheriting the descriptor and
    // with it the lock.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        // A file that cannot be opened and a lock held elsewhere both end as -1, which stands for
        // "not held".
        fd_ = -1;
    }
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::filesystem::path deepLinkSocketPath(const std::filesystem::path& folder) { return folder / "desktop.socket"; }

bool Utils::restoreInstanceWindows(const std::filesystem::path& folder) {
    return sendDeepLinkToFirstInstance(folder, kRestoreWindowsRequest);
}

bool sendDeepLinkToFirstInstance(const std::filesystem::path& folder, std::string_view link) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(deepLinkSocketPath(folder).string()));
    if (!socket.waitForConnected(kConnectWaitMs))
        return false;
    socket.write(link.data(), static_cast<qint64>(link.size()));
    // True means the bytes were handed to the socket, not that the first instance has acted on
    // them.
    const bool written = socket.waitForBytesWritten(kConnectWaitMs);
    socket.disconnectFromServer();
    return written;
}

DeepLinkHandler::DeepLinkHandler(const std::filesystem::path& folder, QObject* parent) : QObject(parent) {
    const auto path = QString::fromStdString(deepLinkSocketPath(folder).string());
    // The lock is ours, so a socket file left here is a crashed run's.
    QLocalServer::removeServer(path);
    // The option takes effect when the socket is created, so it has to come before listen.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path))
        spdlog::error("Deep links cannot be received: {}", server_.errorString().toStdString());
    connect(&server_, &QLocalServer::newConnection, this, &DeepLinkHandler::onNewConnection);
}

void DeepLinkHandler::onNewConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // A link may come in several reads: it is whole when its sender closes the connection.
        auto* received = new QByteArray;
        // The buffer is shared by the two handlers below and goes with the socket, however the
        // connection ended.
        connect(socket, &QObject::destroyed, this, [received] { delete received; });
        connect(socket, &QLocalSocket::readyRead, this, [socket, received] {
            except::reportUnhandledException("DeepLinkHandler::readyRead", [&] {
                if (received->size() + socket->bytesAvailable() > kMaxLinkBytes) {
                    spdlog::warn("A deep link longer than {} bytes was refused", kMaxLinkBytes);
                    // Cleared before the abort, so that the disconnect handler does not take the
                    // part read so far for a whole link.
                    received->clear();
                    socket->abort();
                    return;
                }
                received->append(socket->readAll());
            });
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, received] {
            except::reportUnhandledException("DeepLinkHandler::disconnected", [&] {
                received->append(socket->readAll());
                socket->deleteLater();
                if (received->isEmpty())
                    return;
                // Only an exact match of all bytes is the restore request; other text is handled
                // as a link.
                if (*received == QByteArray(kRestoreWindowsRequest.data(), kRestoreWindowsRequest.size())) {
                    received->clear();
                    spdlog::info("Another start asked for the windows");
                    emit restoreWindowsRequested();
                    return;
                }
                const auto text = QString::fromUtf8(*received);
                received->clear();
                spdlog::info("Server received: {}", redactedLink(text));
                emit deepLinkOpened(QUrl(text, QUrl::TolerantMode));
            });
        });
    }
}

}  // namespace kestrane
