#pragma once

#include <chrono>
#include <sys/types.h>

namespace kestrane::benchmarks {

// CPU time the threads of process `pid` now running have used so far (the sum over /proc/<pid>/task of
// the scheduler's nanosecond counts). Threads that have ended no longer count, so measure over a span in
// which the threads of interest run throughout. Throws std::runtime_error when the process is gone.
std::chrono::duration<double> cpuTimeOfRunningThreads(pid_t pid);

}  // namespace kestrane::benchmarks
