#pragma once

#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"
#include "kestrane/webview/UrlSchemeHandler.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace kestrane::webtest {

// A process that shows web views runs them on a private X server with one QApplication: the web engine
// allows one per process, and its schemes are registered before it, as in the program. The user's folders
// stay untouched: XDG homes point into a scratch folder.
class WebEngineProcess {
public:
    WebEngineProcess() {
        ::setenv("DISPLAY", display_.name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Qt Quick, under the web view, draws in software, and no GL driver is loaded on the virtual display.
        ::setenv("QT_QUICK_BACKEND", "software", 1);
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
        // No session bus: without one, D-Bus would fork a launcher from this threaded process (Qt's
        // accessibility bridge asks for the bus), and under AddressSanitizer the child can hang for good.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.file("no-bus")).c_str(), 1);
        ::setenv("XDG_CACHE_HOME", home_.file("cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", home_.file("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home_.file("config").c_str(), 1);
        // Chromium's sandbox refuses to run as root.
        if (::geteuid() == 0)
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
        UrlSchemeHandler::registerSchemes();
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    ~WebEngineProcess() { application_.reset(); }

    const ScratchFolder& home() const { return home_; }

private:
    ScratchFolder home_;
    testing::VirtualDisplay display_;
    int argc_ = 1;
    char name_[16] = "webview-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// Runs the event loop until the condition holds; the bound only ends a failing test (the web engine starts
// its renderer process on first use, which takes seconds on a loaded machine).
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;  // so that the wait below also ends when nothing happens
    wake.start(10);
    while (!condition()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace kestrane::webtest
