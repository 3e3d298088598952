#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

// Which run an agent serves: the bus endpoints the desktop hands it in its environment. An agent started
// with other endpoints serves another run (another runtime folder, a test on ports of its own) and is never
// stale to this one. An empty value stands for a variable that is not set.
struct AgentRun {
    static constexpr const char* kEnvironmentNames[] = {"KESTRANE_BROKER_PUB_ADDRESS", "KESTRANE_BROKER_SUB_ADDRESS"};
    // Name and value, one for each of kEnvironmentNames.
    std::vector<std::pair<std::string, std::string>> environment;
};

// Processes of this user, other than this one, running the given program file (compared through
// /proc/<pid>/exe after resolving links), whatever run they serve. Never matched by name: another program
// of the same name, or another user's copy, is not ours.
std::vector<pid_t> findAgentProcesses(const std::filesystem::path& executable);

// Those of them started for the given run (compared through /proc/<pid>/environ).
std::vector<pid_t> findStaleAgents(const std::filesystem::path& executable, const AgentRun& run);

// Ends them with SIGKILL and waits up to `wait` for each to go; returns how many were ended.
std::size_t killStaleAgents(const std::filesystem::path& executable, const AgentRun& run,
                            std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

}  // namespace kestrane
