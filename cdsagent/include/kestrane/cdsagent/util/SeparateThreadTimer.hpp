#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrane::cdsa::util {

// Calls a callback on a thread of its own after a time-out, once or repeatedly until cancelled.
// Destroying the timer cancels it and joins its thread.
class SeparateThreadTimer {
public:
    // std::runtime_error without a callback or with a time-out of 0.
    SeparateThreadTimer(std::function<void()> callback, std::chrono::milliseconds timeout, bool repeat);
    ~SeparateThreadTimer();

    SeparateThreadTimer(const SeparateThreadTimer&) = delete;
    SeparateThreadTimer& operator=(const SeparateThreadTimer&) = delete;

    // Starts the thread; std::runtime_error when it runs already.
    void schedule();
    // Wakes the thread, which ends without calling the callback; std::runtime_error when not scheduled.
    // A second cancel before the thread has ended does nothing.
    void cancel();

private:
    void run();

    const std::function<void()> callback_;
    const std::chrono::milliseconds timeout_;
    const bool repeat_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    bool running_ = false;
    std::thread thread_;
};

} // namespace kestrane::cdsa::util
