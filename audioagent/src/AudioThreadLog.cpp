/*
 * Takes errors from audio threads without writing them there: error only touches atomics and a
 * queue, while a writer thread empties the queue into spdlog about every 100 ms. Errors that
 * follow within the interval are counted instead of queued, and the count goes out with the next
 * one queued.
 */
#include "kestrane/audioagent/AudioThreadLog.hpp"

#include "kestrane/audioagent/AudioStreamWatchdog.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::audioagent {

namespace {

constexpr auto writePeriod = std::chrono::milliseconds(100);

}  // namespace

// The last stamp starts just over one interval back so that the first error passes: with 1000 ms
// at time 5000 it is 3999, and 1001 exceeds 1000.
AudioThreadLog::AudioThreadLog(std::chrono::milliseconds interval)
    : intervalMs_(interval.count()),
      lastQueuedMs_(steadyNowMs() - interval.count() - 1),
      writer_([this] { writeLoop(); }) {}

AudioThreadLog::~AudioThreadLog() {
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
    }
    wakeUp_.notify_all();
    writer_.join();
}

void AudioThreadLog::error(const char* tag, const char* message, int code) noexcept {
    const std::int64_t now = steadyNowMs();
    std::int64_t last = lastQueuedMs_.load(std::memory_order_relaxed);
    if (now - last <= intervalMs_ || !lastQueuedMs_.compare_exchange_strong(last, now)) {
        suppressed_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::uint64_t suppressed = suppressed_.exchange(0, std::memory_order_relaxed);
    // When the push fails the record is lost, so the count it carried goes back plus one for
    // itself: 4 become 5.
    if (!queue_.push(Record{tag, message, code, suppressed})) {
        suppressed_.fetch_add(suppressed + 1, std::memory_order_relaxed);
    }
}

void AudioThreadLog::writeLoop() {
    std::unique_lock lock(wakeMutex_);
    while (!stopping_) {
        wakeUp_.wait_for(lock, writePeriod);
        lock.unlock();
        writeQueued();
        lock.lock();
    }
    lock.unlock();
    writeQueued();
}

void AudioThreadLog::writeQueued() {
    Record record;
    while (queue_.tryPop(record)) {
        if (record.suppressedBefore > 0) {
            spdlog::error("[{}] {} more failures were not logged", record.tag, record.suppressedBefore);
        }
        spdlog::error("[{}] {}, errorCode={}", record.tag, record.message, record.code);
    }
}

bool checkEngineResult(AudioThreadLog& log, int code, const char* tag, const char* message) noexcept {
    if (code == 0) {
        return true;
    }
    log.error(tag, message, code);
    return false;
}

}  // namespace kestrane::audioagent
