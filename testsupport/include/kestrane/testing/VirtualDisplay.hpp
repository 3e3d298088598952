#pragma once

#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <QApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::testing {

// A private X server (Xvfb) on a display number it picks itself, stopped by its pid: the windows under
// test never reach the user's display.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int numberPipe[2];
        if (::pipe(numberPipe) != 0)
            throw std::runtime_error("no pipe for the display number");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(numberPipe[0]);
            // It goes with the test, even one that crashes, and holds none of the test's output open.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(numberPipe[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(numberPipe[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd reader{numberPipe[0], POLLIN, 0};
        while (::poll(&reader, 1, 60'000) > 0) {
            char digit = 0;
            if (::read(numberPipe[0], &digit, 1) != 1 || digit == '\n')
                break;
            number += digit;
        }
        ::close(numberPipe[0]);
        if (number.empty()) {
            stop();
            throw std::runtime_error("Xvfb did not start");
        }
        name_ = ":" + number;
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string name_;
};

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
