/*
 * Runs a callback on a worker thread after a timeout, once or repeatedly. schedule() starts the
 * thread; cancel() and restart() only set a flag and wake it, and run() decides what the wake-up
 * means. A nonzero scheduledAtMs_ marks the timer as scheduled, so cancel() and restart() throw
 * before schedule().
 */
#include "kestrane/cdsagent/util/SeparateThreadTimer.hpp"

#include <spdlog/spdlog.h>

#include <iostream>
#include <stdexcept>

namespace kestrane::cdsa::util {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time does not distort the elapsed times.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

SteadyClock::time_point deadlineAfter(std::chrono::milliseconds timeout) {
    const auto now = SteadyClock::now();
    // The constructor refuses only a zero timeout; a negative one gives a deadline of now, and the
    // wait ends at once.
    if (timeout.count() <= 0)
        return now;
    if (SteadyClock::time_point::max() - now < timeout)
        return SteadyClock::time_point::max();
    return now + timeout;
}

}  // namespace

SeparateThreadTimer::SeparateThreadTimer(std::function<void()> callback, std::chrono::milliseconds timeout, int repeat)
    : callback_(std::move(callback)), timeout_(timeout), repeat_(repeat) {
    if (!callback_)
        throw std::runtime_error("SeparateThreadTimer failed to schedule. Timeout callback was not set.");
    if (timeout_.count() == 0)
        throw std::runtime_error("SeparateThreadTimer failed to schedule. Timeout value was not set.");
}

SeparateThreadTimer::~SeparateThreadTimer() {
    try {
        if (scheduledAtMs_.load() != 0)
            cancel();
        // Destroying a std::thread that is still joinable would terminate the process.
        if (thread_.joinable())
            thread_.join();
    } catch (const std::exception& error) {
        std::cerr << "There was an issue during SeparateThreadTimer destruction. " << error.what() << std::endl;
    }
}

void SeparateThreadTimer::schedule() {
    if (scheduledAtMs_.load() != 0)
        throw std::runtime_error("SeparateThreadTimer failed to schedule. It is already scheduled.");
    // A thread that ended by itself is joined before its successor starts.
    if (thread_.joinable())
        thread_.join();
    // Stored before the thread starts, because run() subtracts it and sets it back to zero at its
    // end.
    scheduledAtMs_.store(nowMs());
    thread_ = std::thread([this] { run(); });
}

// Returns without waiting for the thread. A callback already running is not interrupted.
void SeparateThreadTimer::cancel() {
    if (cancelled_.load())
        return;
    if (scheduledAtMs_.load() == 0)
        throw std::runtime_error("SeparateThreadTimer failed to cancel. It was not scheduled.");
    cancelled_.store(true);
    wake();
}

void SeparateThreadTimer::restart() {
    if (restarted_.load())
        return;
    if (scheduledAtMs_.load() == 0)
        throw std::runtime_error("SeparateThreadTimer failed to restart. It was not scheduled.");
    if (cancelled_.load())
        throw std::runtime_error("SeparateThreadTimer failed to restart. Is already scheduled to cancel.");
    restarted_.store(true);
    wake();
}

void SeparateThreadTimer::wake() {
    // Taking the mutex orders the flag before the waiter's next test, so no wake-up is lost.
    { const std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

void SeparateThreadTimer::run() {
    for (;;) {
        {
            // The lock's scope ends before the callback, which may call cancel() or restart();
            // their wake() takes the same mutex.
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, deadlineAfter(timeout_), [this] { return cancelled_.load() || restarted_.load(); });
        }
        // Counted from schedule(), not from the latest wait: a 100 ms timer restarted at 60 ms
        // logs about 60, then about 160.
        const std::int64_t elapsed = nowMs() - scheduledAtMs_.load();
        // Tested before the restart flag, so a cancel wins when both are set.
        if (cancelled_.load()) {
            spdlog::debug("SeparateThreadTimer cancel waiting after {} ms", elapsed);
            break;
        }
        if (restarted_.load()) {
            spdlog::debug("SeparateThreadTimer restart waiting after {} ms", elapsed);
            // Left set, the flag would end every following wait immediately.
            restarted_.store(false);
            continue;
        }
        spdlog::debug("SeparateThreadTimer timed out after {} ms", elapsed);
        // Runs on the worker thread and must not throw: run() catches nothing, and an exception
        // leaving a thread's function terminates the process.
        callback_();
        if (repeat_ == 0)
            break;
    }
    scheduledAtMs_.store(0);
}

}  // namespace kestrane::cdsa::util
