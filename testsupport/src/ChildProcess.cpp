/*
 * Starts a program with posix_spawnp, with its output going to a log file or nowhere, and turns
 * its end into one integer status. poll() is the one place that reaps the child; waitFor() and
 * stop() go through it and read the status it stored, which then stays. The destructor stops a
 * child whose end has not been seen.
 */
#include "kestrane/testing/ChildProcess.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace kestrane::testing {

namespace {

int exitStatusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // Follows the shell's convention, so a child ended by SIGTERM (15) gives 143.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& logFile) {
    if (arguments.empty()) {
        throw std::runtime_error("ChildProcess: no program given");
    }
    // argv borrows the strings' own buffers, so arguments must outlive the spawn call, and the
    // list has to end in a null pointer.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = logFile.empty() ? std::string("/dev/null") : logFile.string();
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Comes after the stdout action, because it copies the descriptor opened there; with O_APPEND
    // a log used by several runs keeps them all.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int result = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        throw std::runtime_error("ChildProcess: cannot start " + arguments[0] + ": " + std::strerror(result));
    }
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        stop(SIGTERM);
    }
}

std::optional<int> ChildProcess::poll() {
    // Once reaped, the pid may belong to another process, so waitpid is not called again.
    if (!status_) {
        int status = 0;
        pid_t waited = 0;
        do {
            waited = waitpid(pid_, &status, WNOHANG);
        } while (waited < 0 && errno == EINTR);
        if (waited == pid_) {
            status_ = exitStatusOf(status);
        } else if (waited < 0) {
            status_ = 128;  // not our child any more: nothing left to wait for
        }
    }
    return status_;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!poll() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// Asks with the given signal first, and sends SIGKILL only when the grace has passed without an
// end.
int ChildProcess::stop(int signal, std::chrono::milliseconds grace) {
    if (!poll()) {
        kill(pid_, signal);
        if (!waitFor(grace)) {
            kill(pid_, SIGKILL);
            waitFor(std::chrono::seconds(30));
        }
    }
    return status_.value_or(128 + SIGKILL);
}

int ChildProcess::run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile) {
    ChildProcess process(arguments, logFile);
    return *process.waitFor(std::chrono::hours(1));
}

}  // namespace kestrane::testing
