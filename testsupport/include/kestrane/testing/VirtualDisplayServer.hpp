#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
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

}  // namespace kestrane::testing
