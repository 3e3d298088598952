#pragma once

#include "kestrane/webview/SchemeRequest.hpp"

#include <QWebEngineUrlSchemeHandler>

#include <spdlog/logger.h>

#include <array>
#include <memory>

class QWebEngineUrlRequestJob;

namespace kestrane {

// Serves the web view's own schemes: "ks" (the front end from the built-in resources), "customsoundimage"
// and "customvoiceimage" (pictures of custom sounds and voices). One handler is installed on the main
// window's profile for all three.
class UrlSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 3> kSchemes = {"ks", "customsoundimage", "customvoiceimage"};

    // The web engine honours schemes only when they are registered before the first profile is made,
    // which in practice means before the QApplication: the program calls this first thing. Calling it again
    // changes nothing.
    static void registerSchemes();

    explicit UrlSchemeHandler(ImageFolders folders, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void replyWithFile(QWebEngineUrlRequestJob* job, const ServedFile& file);

    ImageFolders folders_;
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace kestrane
