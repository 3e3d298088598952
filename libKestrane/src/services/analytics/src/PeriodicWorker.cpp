#include "kestrane/services/analytics/PeriodicWorker.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace kestrane {

namespace {
// Longer waits are made in pieces, which keeps the clock's arithmetic far from overflowing.
constexpr std::chrono::hours kLongestWait{24 * 10};
}  // namespace

PeriodicWorker::~PeriodicWorker() {
    if (thread_.joinable()) {
        stop();
    }
}

void PeriodicWorker::start(std::int64_t intervalMs, Callback callback, void* context, bool runOnce) {
    if (thread_.joinable()) {
        stop();
    }
    // The thread takes the lock before its first tick, so a tick that calls stop() finds thread_ naming it
    // already: a short interval on a loaded machine could otherwise tick before this assignment, and stop()
    // would take the worker for one that is not running, return and leave it running.
    std::lock_guard lock(mutex_);
    try {
        thread_ = std::thread(&PeriodicWorker::run, this, StartRecord{intervalMs, callback, context, runOnce});
    } catch (const std::system_error&) {
        throw std::system_error(EAGAIN, std::generic_category(), "PeriodicWorker could not start its thread");
    }
}

void PeriodicWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeUp_.notify_one();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            throw std::system_error(EDEADLK, std::generic_category(), "PeriodicWorker stopped from its own tick");
        }
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

void PeriodicWorker::run(StartRecord record) {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(std::max<std::int64_t>(record.intervalMs, 0));
    auto deadline = Clock::now() + std::min<Clock::duration>(interval, kLongestWait);
    auto remaining = interval - std::min<Clock::duration>(interval, kLongestWait);
    std::unique_lock lock(mutex_);
    for (;;) {
        wakeUp_.wait_until(lock, deadline, [this] { return stopping_; });
        if (stopping_) {
            return;
        }
        if (Clock::now() < deadline) {
            continue;
        }
        if (remaining > Clock::duration::zero()) {
            const auto piece = std::min<Clock::duration>(remaining, kLongestWait);
            deadline += piece;
            remaining -= piece;
            continue;
        }
        lock.unlock();
        record.callback(record.context);
        if (record.runOnce) {
            return;
        }
        deadline += std::min<Clock::duration>(interval, kLongestWait);
        remaining = interval - std::min<Clock::duration>(interval, kLongestWait);
        lock.lock();
    }
}

}  // namespace kestrane
