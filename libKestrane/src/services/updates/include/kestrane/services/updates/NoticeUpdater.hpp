#pragma once

#include "kestrane/services/updates/AutoUpdater.hpp"
#include "kestrane/services/updates/IUpdatePrompt.hpp"

#include <QString>
#include <QUrl>

#include <functional>

namespace kestrane {

// Tells the user that a newer build exists and where to get it (the distribution's package or the download
// page the update reply names), and opens that page in the browser when asked. It never downloads or runs
// anything itself. The older build is not kept running: whatever the user answers ends the application,
// and an address that is no web page is shown as an error before it does.
class NoticeUpdater final : public AutoUpdater {
public:
    static constexpr int kMaxUrlLength = 2048;

    using OpenUrl = std::function<bool(const QUrl&)>;
    using Quit = std::function<void()>;

    NoticeUpdater(QString downloadUrl, IUpdatePrompt& prompt, OpenUrl openUrl, Quit quit);

    void checkForUpdates() override;
    // The notice is shown only when the update check asks for it.
    void setAutomaticCheckForUpdates(bool) override {}
    bool getAutomaticCheckForUpdates() override { return false; }

private:
    QString downloadUrl_;
    IUpdatePrompt& prompt_;
    OpenUrl openUrl_;
    Quit quit_;
};

}  // namespace kestrane
