#include "kestrane/services/kit/StaleAgents.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrane {

namespace {

std::optional<pid_t> pidOf(const std::string& name) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

bool gone(pid_t pid) {
    // A process we did not start stays a zombie only until its own parent reaps it.
    std::error_code error;
    return !std::filesystem::exists(std::filesystem::path("/proc") / std::to_string(pid) / "exe", error) ||
           ::kill(pid, 0) != 0;
}

// The kernel holds a process's arguments and environment to a quarter of its stack limit, 2 MiB by default.
constexpr std::size_t kEnvironmentLimit = 8U << 20U;

// The environment the process was started with, one "NAME=value" entry each; empty when unreadable, or
// larger than any exec allows.
std::vector<std::string> environmentOf(pid_t pid) {
    std::ifstream in(std::filesystem::path("/proc") / std::to_string(pid) / "environ", std::ios::binary);
    std::vector<std::string> entries;
    std::size_t size = 0;
    for (std::string entry; std::getline(in, entry, '\0');) {
        size += entry.size() + 1;
        if (size > kEnvironmentLimit)
            return {};
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string valueIn(const std::vector<std::string>& environment, const std::string& name) {
    const auto prefix = name + "=";
    for (const auto& entry : environment) {
        if (entry.rfind(prefix, 0) == 0)
            return entry.substr(prefix.size());
    }
    return {};
}

bool servesRun(const std::vector<std::string>& environment, const AgentRun& run) {
    return std::all_of(run.environment.begin(), run.environment.end(),
                       [&](const auto& variable) { return valueIn(environment, variable.first) == variable.second; });
}

}  // namespace

std::vector<pid_t> findAgentProcesses(const std::filesystem::path& executable) {
    std::vector<pid_t> found;
    std::error_code error;
    const auto wanted = std::filesystem::canonical(executable, error);
    if (error)
        return found;
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto pid = pidOf(entry.path().filename().string());
        if (!pid || *pid == self)
            continue;
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != user)
            continue;
        std::error_code unreadable;
        const auto running = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable && running == wanted)
            found.push_back(*pid);
    }
    return found;
}

std::vector<pid_t> findStaleAgents(const std::filesystem::path& executable, const AgentRun& run) {
    auto found = findAgentProcesses(executable);
    std::erase_if(found, [&](pid_t pid) { return !servesRun(environmentOf(pid), run); });
    return found;
}

std::size_t killStaleAgents(const std::filesystem::path& executable, const AgentRun& run,
                            std::chrono::milliseconds wait) {
    const auto stale = findStaleAgents(executable, run);
    for (const pid_t pid : stale) {
        spdlog::warn("Ending a stale {} (pid {})", executable.filename().string(), pid);
        ::kill(pid, SIGKILL);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const pid_t pid : stale) {
        while (!gone(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return stale.size();
}

}  // namespace kestrane
