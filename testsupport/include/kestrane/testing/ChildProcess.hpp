#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane::testing {

// A program a test runs beside itself (a sound server, a recorder, a player). It inherits the test's
// environment; its standard output and error go to `logFile` (or are discarded when it is empty). The
// destructor ends a process still running: SIGTERM, then SIGKILL when it lingers.
class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& logFile = {});
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status once the process has ended (a signal death gives 128 + signal), else nothing.
    std::optional<int> poll();

    // Waits up to `timeout` for the process to end by itself.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);

    // Sends `signal` and waits for the end; escalates to SIGKILL after `grace`.
    int stop(int signal, std::chrono::milliseconds grace = std::chrono::seconds(5));

    // Runs a program to its end and returns its exit status.
    static int run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile = {});

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace kestrane::testing
