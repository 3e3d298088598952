#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <sched.h>
#include <thread>

namespace kestrane::ai {

// Runs one fixed job on a thread of its own while the caller waits for it: whatever the job allocates or
// locks (a model runtime's bookkeeping), it does there, so the calling thread (the audio thread) does
// neither. Before each run the thread takes the caller's scheduling policy and priority, so a real-time
// caller never waits on a thread of lower priority. One caller at a time.
//
// The thread waits and runs on the core the caller last ran on, so neither hand-over wakes another core: a
// core that has gone idle can take tens of milliseconds to wake on a virtual machine whose host is busy (a
// live voice then lost blocks at both hand-overs), and the caller's core is free while the caller waits.
// Once the job is done the thread lets go of that core and steps below the caller's priority, so the
// caller, woken, takes its core back at once instead of being sent to another.
class CallerWaitingThread {
public:
    explicit CallerWaitingThread(std::function<void()> job);
    ~CallerWaitingThread();
    CallerWaitingThread(const CallerWaitingThread&) = delete;
    CallerWaitingThread& operator=(const CallerWaitingThread&) = delete;

    // Runs the job on the thread and returns once it has finished; rethrows what the job threw (which
    // allocates on the caller's thread: a job for the audio thread catches its failures itself).
    void run();

private:
    void loop() noexcept;
    void adoptCallersScheduling() noexcept;
    void yieldToCaller() noexcept;
    void keepToCallersCore() noexcept;
    void releaseCore() noexcept;
    void applyScheduling(int policy, int priority) noexcept;

    std::function<void()> job_;
    std::atomic<std::uint32_t> requested_{0};
    std::atomic<std::uint32_t> completed_{0};
    std::atomic<bool> stopping_{false};
    // Written by the caller before a request and read by the thread after it.
    std::atomic<int> callerPolicy_{0};
    std::atomic<int> callerPriority_{0};
    std::atomic<int> callerCore_{-1};
    // The thread's own.
    int appliedPolicy_ = -1;
    int appliedPriority_ = -1;
    int keptCore_ = -1;
    cpu_set_t allowedCores_{};
    std::exception_ptr failure_;  // the thread's, until it completes the run
    std::thread thread_;
};

}  // namespace kestrane::ai
