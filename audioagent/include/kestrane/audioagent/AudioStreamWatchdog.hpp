#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrane::audioagent {

// How long a stream may stay silent, and how often that is checked.
struct StreamWatchdogConfig {
    std::int64_t silenceThresholdMs = 600;
    std::int64_t checkPeriodMs = 300;
};

// Milliseconds on the steady clock, the unit of a stream's heartbeat.
std::int64_t steadyNowMs();

// Notices when a stream's audio callback stops arriving. The callback overwrites the heartbeat (a steady
// clock millisecond stamp, which may lie ahead when the stream knows its next block comes late) at the start
// of every block; a thread of the watchdog's own checks it every
// check period and calls the reaction, on that thread, while the heartbeat is older than the threshold.
// The reaction must neither destroy its watchdog nor wait for anything that does (the destructor joins
// the thread); stop may be called from anywhere, the reaction included.
class AudioStreamWatchdog {
public:
    using Reaction = std::function<void(std::int64_t elapsedMs)>;

    AudioStreamWatchdog(std::atomic<std::int64_t>& heartbeat, StreamWatchdogConfig config, Reaction reaction);
    ~AudioStreamWatchdog();

    AudioStreamWatchdog(const AudioStreamWatchdog&) = delete;
    AudioStreamWatchdog& operator=(const AudioStreamWatchdog&) = delete;

    // Starts the checking thread (after joining the one of an earlier run); does nothing while running.
    // The heartbeat is set to now (unless it is later already), so a stream whose first block comes late
    // is not taken for silent.
    // Throws std::system_error when called from the reaction with the watchdog stopped, or when no
    // thread can be made.
    void start();
    // Ends the checking without waiting for the thread (it ends within one check period).
    void stop();

    bool running() const { return running_.load(); }

private:
    void checkLoop();

    std::atomic<std::int64_t>& heartbeat_;
    const StreamWatchdogConfig config_;
    const Reaction reaction_;
    std::thread thread_;
    std::mutex waitMutex_;
    std::condition_variable wakeUp_;
    std::mutex startMutex_;
    std::atomic<bool> running_{false};
};

}  // namespace kestrane::audioagent
