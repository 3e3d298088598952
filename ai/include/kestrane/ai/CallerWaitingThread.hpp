#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

namespace kestrane::ai {

// Runs one fixed job on a thread of its own while the caller waits for it: whatever the job allocates or
// locks (a model runtime's bookkeeping), it does there, so the calling thread (the audio thread) does
// neither. Before each run the thread takes the caller's scheduling policy and priority, so a real-time
// caller never waits on a thread of lower priority. One caller at a time.
class CallerWaitingThread {
public:
    explicit CallerWaitingThread(std::function<void()> job);
    ~CallerWaitingThread();
    CallerWaitingThread(const CallerWaitingThread&) = delete;
    CallerWaitingThread& operator=(const CallerWaitingThread&) = delete;

    // Runs the job on the thread and returns once it has finished; rethrows what the job threw.
    void run();

private:
    void loop() noexcept;
    void adoptCallersScheduling() noexcept;

    std::function<void()> job_;
    std::atomic<std::uint32_t> requested_{0};
    std::atomic<std::uint32_t> completed_{0};
    std::atomic<bool> stopping_{false};
    // Written by the caller before a request and read by the thread after it.
    std::atomic<int> callerPolicy_{0};
    std::atomic<int> callerPriority_{0};
    int appliedPolicy_ = -1;
    int appliedPriority_ = -1;
    std::exception_ptr failure_;  // the thread's, until it completes the run
    std::thread thread_;
};

}  // namespace kestrane::ai
