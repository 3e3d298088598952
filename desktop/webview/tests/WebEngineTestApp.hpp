#pragma once

#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"
#include "kestrane/webview/UrlSchemeHandler.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

// Qt's web engine frees some of its own objects through a base of another size (a fault of the library,
// not of ours), and AddressSanitizer would stop at the first. Each test program includes this header from its
// one source file.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace kestrane::webtest {

// The whole test program runs on a private X server with one QApplication: the web engine allows one per
// process, and its schemes are registered before it, as in the program. The user's folders stay untouched:
// XDG homes point into a scratch folder.
class WebEngineTestApp : public ::testing::Environment {
public:
    void SetUp() override {
        display_ = std::make_unique<testing::VirtualDisplay>();
        ::setenv("DISPLAY", display_->name().c_str(), 1);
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
    void TearDown() override {
        application_.reset();
        display_.reset();
    }

private:
    ScratchFolder home_;
    std::unique_ptr<testing::VirtualDisplay> display_;
    // The web engine's switches the program passes (ProgramArguments): the page's origin is measured under
    // the same conditions.
    int argc_ = 2;
    char name_[16] = "webview-test";
    char webSecurity_[32] = "--disable-web-security";
    char* argv_[3] = {name_, webSecurity_, nullptr};
    std::unique_ptr<QApplication> application_;
};

inline const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WebEngineTestApp);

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
