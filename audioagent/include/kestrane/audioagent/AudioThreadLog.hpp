#pragma once

#include "kestrane/core/BoundedMpscQueue.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kestrane::audioagent {

// Error lines from audio callbacks. The callback only queues a record of fixed texts and a code (no
// allocation, no lock, no I/O); a thread of the log's own writes it out. A callback failing on every
// block would flood the log, so at most one line per interval is queued and the rest are counted.
class AudioThreadLog {
public:
    explicit AudioThreadLog(std::chrono::milliseconds interval = std::chrono::seconds(1));
    ~AudioThreadLog();  // writes what is queued

    AudioThreadLog(const AudioThreadLog&) = delete;
    AudioThreadLog& operator=(const AudioThreadLog&) = delete;

    // Audio thread. `tag` and `message` must outlive the log (string literals).
    void error(const char* tag, const char* message, int code) noexcept;

private:
    struct Record {
        const char* tag = "";
        const char* message = "";
        int code = 0;
        std::uint64_t suppressedBefore = 0;
    };

    void writeLoop();
    void writeQueued();

    const std::int64_t intervalMs_;
    core::BoundedMpscQueue<Record> queue_{64};
    std::atomic<std::int64_t> lastQueuedMs_;
    std::atomic<std::uint64_t> suppressed_{0};
    std::mutex wakeMutex_;
    std::condition_variable wakeUp_;
    bool stopping_ = false;
    std::thread writer_;
};

// True for engine result 0; otherwise queues "<message>, errorCode=<code>" under the tag and answers false.
bool checkEngineResult(AudioThreadLog& log, int code, const char* tag, const char* message) noexcept;

}  // namespace kestrane::audioagent
