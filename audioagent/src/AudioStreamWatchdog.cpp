#include "kestrane/audioagent/AudioStreamWatchdog.hpp"

#include <algorithm>

namespace kestrane::audioagent {

namespace {

constexpr std::int64_t longestWaitMs = 10LL * 24 * 60 * 60 * 1000;

}  // namespace

std::int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AudioStreamWatchdog::AudioStreamWatchdog(std::atomic<std::int64_t>& heartbeat, StreamWatchdogConfig config,
                                         Reaction reaction)
    : heartbeat_(heartbeat), config_(config), reaction_(std::move(reaction)) {}

AudioStreamWatchdog::~AudioStreamWatchdog() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AudioStreamWatchdog::start() {
    std::lock_guard startLock(startMutex_);
    if (running_.load()) {
        return;
    }
    if (thread_.joinable()) {
        thread_.join();  // from the watchdog's own thread this throws (resource deadlock)
    }
    // A stamp ahead of now (a device that moved a large block before the start) stays.
    heartbeat_.store(std::max(heartbeat_.load(), steadyNowMs()));
    running_.store(true);
    try {
        thread_ = std::thread([this] { checkLoop(); });
    } catch (...) {
        running_.store(false);
        throw;
    }
}

void AudioStreamWatchdog::stop() {
    bool wasRunning = true;
    if (running_.compare_exchange_strong(wasRunning, false)) {
        // Taking the lock orders this wake-up after a check of `running_` the thread is about to wait on;
        // without it the wake-up can fall between the two and the thread sleeps a whole period.
        std::lock_guard lock(waitMutex_);
        wakeUp_.notify_all();
    }
}

void AudioStreamWatchdog::checkLoop() {
    const auto period = std::chrono::milliseconds(std::min(config_.checkPeriodMs, longestWaitMs));
    while (running_.load()) {
        {
            std::unique_lock lock(waitMutex_);
            if (config_.checkPeriodMs > 0) {
                wakeUp_.wait_for(lock, period, [this] { return !running_.load(); });
            }
        }
        if (!running_.load()) {
            return;
        }
        const std::int64_t elapsed = steadyNowMs() - heartbeat_.load();
        if (elapsed > config_.silenceThresholdMs && reaction_) {
            reaction_(elapsed);
        }
    }
}

}  // namespace kestrane::audioagent
