#pragma once

#include <QLocalServer>
#include <QObject>
#include <QUrl>

#include <filesystem>
#include <string_view>

namespace kestrane {

// One desktop program per user: the first start holds a lock in the private runtime folder and listens on
// a local socket beside it; a later start finds the lock taken and hands its deep link to the first over
// that socket.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const std::filesystem::path& folder);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another instance of this user holds it.
    bool acquired() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::filesystem::path deepLinkSocketPath(const std::filesystem::path& folder);

// Writes the link to the first instance; false when it cannot be reached.
bool sendDeepLinkToFirstInstance(const std::filesystem::path& folder, std::string_view link);

// What a later start writes to ask the first instance for its windows: no link, which all begin with "kestrane".
inline constexpr std::string_view kRestoreWindowsRequest = "restore-windows";

namespace Utils {
// A later start brings the first instance's windows to the front; false when it cannot be reached.
bool restoreInstanceWindows(const std::filesystem::path& folder);
}  // namespace Utils

// The first instance's end of the socket: every connection may write one link (at most kMaxLinkBytes),
// which becomes one deepLinkOpened when the sender closes the connection, however many reads it took, or the
// request for the windows, which becomes restoreWindowsRequested.
class DeepLinkHandler : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxLinkBytes = 8192;

    explicit DeepLinkHandler(const std::filesystem::path& folder, QObject* parent = nullptr);
    bool isListening() const { return server_.isListening(); }

signals:
    void deepLinkOpened(QUrl url);
    void restoreWindowsRequested();

private:
    void onNewConnection();

    QLocalServer server_;
};

}  // namespace kestrane
