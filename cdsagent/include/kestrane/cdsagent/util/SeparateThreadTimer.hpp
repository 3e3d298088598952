#pragma once

#include "kestrane/cdsagent/util/Timer.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrane::cdsa::util {

// Calls a callback on a thread of its own after a time-out, once or repeatedly until cancelled. A timer
// is scheduled once in its life; destroying it cancels it and joins its thread, so it must not be
// destroyed from inside its callback.
class SeparateThreadTimer : public Timer {
public:
    // std::runtime_error without a callback or with a time-out of 0; repeat 0 is one-shot.
    SeparateThreadTimer(std::function<void()> callback, std::chrono::milliseconds timeout, int repeat);
    ~SeparateThreadTimer() override;

    SeparateThreadTimer(const SeparateThreadTimer&) = delete;
    SeparateThreadTimer& operator=(const SeparateThreadTimer&) = delete;

    // Starts the thread; std::runtime_error while scheduled.
    void schedule() override;
    // Ends the wait without calling the callback; std::runtime_error when not scheduled. A second
    // cancel returns silently.
    void cancel() override;
    // Waits a whole time-out again from now; std::runtime_error when not scheduled or cancelled.
    void restart() override;

private:
    void run();
    void wake();

    const std::function<void()> callback_;
    const std::chrono::milliseconds timeout_;
    const int repeat_;
    std::atomic<std::int64_t> scheduledAtMs_{0};
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> restarted_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace kestrane::cdsa::util
