/*
 * Runs a helper program as a child process whose output goes to a log in a private folder, and
 * reads the service's settings from that log. The constructor returns once the settings are
 * complete, or cleans up and throws. The object holds the write end of the child's standard input
 * and its process id; end() uses both to stop the child and then removes the folder.
 */
#include "kestrane/desktop/LocalService.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrane::desktop {

namespace {

using namespace std::chrono_literals;

// Its settings come first and are short; what a service prints beyond this is no settings of ours.
constexpr std::size_t kMaxSettingsOutput = 64 * 1024;
// What a failure shows of the service's output: its last lines.
constexpr std::size_t kShownOutput = 2000;
constexpr auto kPollInterval = 20ms;
constexpr auto kEndGrace = 5s;

std::string errorText(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// A file that cannot be opened gives an empty text, which the caller treats as nothing printed
// yet.
std::string readOutput(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text(kMaxSettingsOutput, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// An output of 2500 bytes becomes "..." and its last 2000.
std::string lastOf(const std::string& output) {
    return output.size() <= kShownOutput ? output : "..." + output.substr(output.size() - kShownOutput);
}

// The "<name> <value>" lines up to the one named "pin", the last setting it prints; none before that line.
std::map<std::string, std::string> settingsIn(const std::string& output) {
    std::map<std::string, std::string> settings;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // With "pin ab" at the end and no newline yet, getline reaches the end of the text, so the
        // result is empty and the caller polls again instead of taking half a value.
        if (lines.eof())
            break;  // a line still being written
        const auto blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        // Splits at the first blank, so a value may contain blanks; of two lines with the same
        // name the first counts.
        settings.emplace(line.substr(0, blank), line.substr(blank + 1));
        if (line.starts_with("pin "))
            return settings;
    }
    return {};
}

// The environment with the bus addresses replaced by ours, as "NAME=value" texts.
std::vector<std::string> environmentWith(const BusAddresses& bus) {
    const std::map<std::string, std::string> replaced{{"KESTRANE_BROKER_PUB_ADDRESS", bus.publish},
                                                      {"KESTRANE_BROKER_SUB_ADDRESS", bus.subscribe}};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Inherited values are left out and ours added below, so each of the two names appears
        // once.
        if (!replaced.contains(text.substr(0, text.find('='))))
            environment.push_back(text);
    }
    for (const auto& [name, value] : replaced)
        environment.push_back(name + "=" + value);
    return environment;
}

// The pointers lead into the given strings, which must stay alive and unchanged until execve. The
// closing null marks the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeService(pid_t parent, int input, int output, const char* program, char** argv, char** envp) {
    // If the parent died before prctl took effect, no signal would come; the changed parent id
    // reveals that case.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
        ::_exit(127);
    // A process group of its own: a terminal's Ctrl-C reaches the program, which ends it in order.
    ::setpgid(0, 0);
    // A blocked signal mask and ignored signals survive execve, so both are put back for the
    // service.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // The copies made by dup2 lack the close-on-exec flag, so these three stay open in the
    // service.
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)
        ::_exit(127);
    ::close_range(3, ~0U, 0);
    ::execve(program, argv, envp);
    ::_exit(127);
}

}  // namespace

LocalService::LocalService(const Start& start, std::chrono::milliseconds timeout) : folder_(start.folder) {
    if (::access(start.program.c_str(), X_OK) != 0)
        throw std::runtime_error(errorText(("its built-in local service " + start.program.string() +
                                            " is missing or cannot run (install Kestrane again, or configure a "
                                            "content service with KESTRANE_CDS_HOST)")
                                               .c_str()));
    std::error_code ignored;
    // A folder left by an earlier run goes first, because mkdir fails on an existing one and the
    // new one must be open to this user alone.
    std::filesystem::remove_all(folder_, ignored);
    if (::mkdir(folder_.c_str(), 0700) != 0)
        throw std::runtime_error(errorText(("its built-in local service's folder " + folder_.string() +
                                            " cannot be made").c_str()));
    const int output = ::open(log().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    int input[2] = {-1, -1};
    if (output < 0 || ::pipe2(input, O_CLOEXEC) != 0) {
        // The text is made before the clean-up, which can overwrite errno.
        const std::string failure = errorText("its built-in local service cannot be prepared");
        if (output >= 0)
            ::close(output);
        std::filesystem::remove_all(folder_, ignored);
        throw std::runtime_error(failure);
    }
    // Everything the child needs is allocated before the fork, since allocating after it is not
    // async-signal-safe.
    std::vector<std::string> arguments{start.program.string()};
    arguments.insert(arguments.end(), start.options.begin(), start.options.end());
    std::vector<std::string> environment = environmentWith(start.bus);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0)
        becomeService(parent, input[0], output, start.program.c_str(), argv.data(), envp.data());
    const int forkError = errno;
    ::close(input[0]);
    ::close(output);
    inputPipe_ = input[1];
    // A constructor that throws gets no destructor call, so the pipe and the folder are cleaned up
    // here.
    if (pid_ < 0) {
        ::close(inputPipe_);
        std::filesystem::remove_all(folder_, ignored);
        throw std::runtime_error(std::string("its built-in local service cannot be started: ") +
                                 std::strerror(forkError));
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The log is read before the child's state, and complete settings count even if it has
        // ended since.
        const std::string printed = readOutput(log());
        settings_ = settingsIn(printed);
        if (!settings_.empty())
            return;
        int status = 0;
        const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            // The child has been reaped and its id may be given to another process, so end() must
            // not signal it.
            if (ended)
                pid_ = -1;
            end();
            // A program that could not be executed appears here as "status 127", the code
            // becomeService exits with.
            const std::string what =
                ended ? "its built-in local service " + start.program.string() + " ended before it served (" +
                            (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                               : "signal " + std::to_string(WTERMSIG(status))) +
                            ")"
                      : "its built-in local service " + start.program.string() + " did not start within " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s";
            throw std::runtime_error(what + (printed.empty() ? std::string() : ":\n" + lastOf(printed)));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

LocalService::~LocalService() { end(); }

std::string LocalService::setting(const std::string& name) const {
    const auto found = settings_.find(name);
    return found != settings_.end() ? found->second : std::string();
}

// Can run twice without harm, as each step resets what it released. Closing the pipe gives the
// service an end of input before SIGTERM asks it to stop.
void LocalService::end() {
    if (inputPipe_ >= 0) {
        ::close(inputPipe_);
        inputPipe_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
        int status = 0;
        // Zero means still running. After five seconds SIGKILL follows, and the blocking wait then
        // collects the child.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
        pid_ = -1;
    }
    std::error_code ignored;
    // Comes after the child has ended, so it no longer writes into the folder.
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace kestrane::desktop
