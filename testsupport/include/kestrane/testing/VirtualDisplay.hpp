#pragma once

#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/VirtualDisplayServer.hpp"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace kestrane::testing {

// The test program's one application, on its own virtual display with its own runtime folder. Registered
// once per program: the application goes before its display does.
class WindowsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        display_ = std::make_unique<VirtualDisplay>();
        ::chmod(runtime_.path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ::setenv("DISPLAY", display_->name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
        // Without GLX, Mesa's driver is never loaded (its allocations would outlive the program); web views
        // then draw in software.
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
        ::setenv("QT_QUICK_BACKEND", "software", 1);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        application_.reset();
        display_.reset();
    }

private:
    ScratchFolder runtime_;
    std::unique_ptr<VirtualDisplay> display_;
    char name_[9] = "windows";
    char* argv_[2] = {name_, nullptr};
    int argc_ = 1;
    std::unique_ptr<QApplication> application_;
};

inline const auto* const kWindowsEnvironment = ::testing::AddGlobalTestEnvironment(new WindowsEnvironment);

}  // namespace kestrane::testing
