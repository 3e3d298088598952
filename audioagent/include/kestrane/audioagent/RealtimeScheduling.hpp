#pragma once

#include <optional>
#include <string>

namespace kestrane::audioagent {

// Moves the calling thread to real-time scheduling (SCHED_FIFO, just below the priority a sound server
// takes for itself, reset for children it forks), so its audio callbacks are not held up by ordinary
// work on the same cores. Answers nothing when granted, or why not (no privilege, RLIMIT_RTPRIO of 0):
// the thread then goes on at normal priority.
std::optional<std::string> requestRealtimeScheduling();

// Logs a refusal of requestRealtimeScheduling once per process: every stream asks, and the answer is the
// same each time.
void logRealtimeRefusalOnce(const std::string& reason);

}  // namespace kestrane::audioagent
