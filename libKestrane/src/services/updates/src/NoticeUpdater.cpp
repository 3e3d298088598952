/*
 * Turns a download address into a notice, an optional visit to the browser and the end of the
 * application. The address is vetted first, and a refusal goes to the log and the error dialog
 * instead of the offer. Both paths finish by calling the quit callback, after the prompt has
 * returned.
 */
#include "kestrane/services/updates/NoticeUpdater.hpp"

#include <spdlog/spdlog.h>

namespace kestrane {

namespace {

// The address the user is sent to: a whole http or https address of a bounded length, or the reason not.
QString refusalOf(const QString& text) {
    // Measured before parsing; exactly 2048 characters still pass, 2049 do not.
    if (text.size() > NoticeUpdater::kMaxUrlLength)
        return QStringLiteral("The download address is longer than %1 characters.").arg(NoticeUpdater::kMaxUrlLength);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "https" && url.scheme() != "http"))
        return QStringLiteral("The download address is no web page.");
    // An empty string means the address was accepted.
    return {};
}

}  // namespace

NoticeUpdater::NoticeUpdater(QString downloadUrl, IUpdatePrompt& prompt, OpenUrl openUrl, Quit quit)
    : downloadUrl_(std::move(downloadUrl)), prompt_(prompt), openUrl_(std::move(openUrl)), quit_(std::move(quit)) {}

void NoticeUpdater::checkForUpdates() {
    const QString refusal = refusalOf(downloadUrl_);
    if (!refusal.isEmpty()) {
        spdlog::error("[NoticeUpdater]: {}", refusal.toStdString());
        prompt_.showError(QStringLiteral("A newer version of Kestrane is available, but it can't be shown where to "
                                         "get it. %1 Please update Kestrane with your distribution's package manager.")
                              .arg(refusal));
        quit_();
        return;
    }
    // The browser is tried only after the user asks for the page; a failed opening is logged and
    // still leads to quitting.
    if (prompt_.offerUpdate(downloadUrl_) == IUpdatePrompt::Answer::OpenDownloadPage &&
        !openUrl_(QUrl(downloadUrl_, QUrl::StrictMode)))
        spdlog::error("[NoticeUpdater]: The browser could not be opened at the download page");
    quit_();
}

}  // namespace kestrane
