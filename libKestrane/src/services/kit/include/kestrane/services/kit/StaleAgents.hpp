#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace kestrane {

// Processes of this user, other than this one, running the given program file (compared through
// /proc/<pid>/exe after resolving links). Never matched by name: another program of the same name, or
// another user's copy, is not ours.
std::vector<pid_t> findStaleAgents(const std::filesystem::path& executable);

// Ends them with SIGKILL and waits up to `wait` for each to go; returns how many were ended.
std::size_t killStaleAgents(const std::filesystem::path& executable,
                            std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

}  // namespace kestrane
