#pragma once

#include "kestrane/core/EngineEvents.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrane::ai {

// The last `capacity` values and their mean.
class RunningMean {
public:
    static constexpr std::size_t capacity = 200;

    void add(float value) noexcept;
    float mean() const noexcept { return mean_; }

private:
    std::array<float, capacity> values_{};
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    float sum_ = 0.0f;
    float mean_ = 0.0f;
};

// Watches one AI node on the audio thread: samples delivered per second of wall time, dropouts and
// overruns. Every report interval it warns (through the engine log's queue) when the throughput is below
// 98 % of the sample rate, at most 500 times, and posts a health report (event 3) to the engine's event
// system. Nothing here allocates after construction.
class AiNodeHealthMonitor {
public:
    // Monotonic time in nanoseconds; tests give a clock of their own.
    using Clock = std::int64_t (*)();
    static constexpr int maxWarnings = 500;
    // Dropouts and overruns kept per report; more in one interval are counted but not listed.
    static constexpr std::size_t maxXrunEvents = 4096;
    static constexpr std::size_t windowLength = 200;

    // Finds the engine's event system now (off the audio thread); without one, reports are not posted.
    AiNodeHealthMonitor(int sampleRate, std::uint64_t reportIntervalMs, Clock clock = steadyNanoseconds);
    AiNodeHealthMonitor(const AiNodeHealthMonitor&) = delete;
    AiNodeHealthMonitor& operator=(const AiNodeHealthMonitor&) = delete;

    void start() noexcept;
    void recordOutput(std::size_t samples, float processingSeconds, float frameSeconds) noexcept;
    void recordDropout() noexcept;
    // A block that had output but took longer to compute inline than it lasts: the device misses it as it
    // misses a worker's block without output, so it counts (and is listed) as a dropout.
    void recordLateBlock() noexcept;
    void recordOverrun() noexcept;
    void tick() noexcept;

    void setReportInterval(std::uint64_t milliseconds) noexcept { reportIntervalMs_ = milliseconds; }
    std::uint64_t reportInterval() const noexcept { return reportIntervalMs_; }
    int warningsIssued() const noexcept { return warningsIssued_; }

    static std::int64_t steadyNanoseconds();

private:
    void addXrun(std::int32_t kind) noexcept;

    Clock clock_;
    core::IEventSystemService* events_;
    bool started_ = false;
    int sampleRate_;
    std::uint64_t reportIntervalMs_;
    int warningsIssued_ = 0;
    std::int64_t lastReport_ = 0;
    std::int64_t previousOutput_ = 0;
    // Each output enters both windows twice, so the sums cover the last windowLength / 2 outputs.
    std::array<std::int32_t, windowLength> samplesWindow_{};
    std::array<float, windowLength> elapsedWindow_{};
    std::size_t windowHead_ = 0;
    bool windowFull_ = false;
    std::uint32_t samplesSum_ = 0;
    double elapsedSum_ = 0.0;
    RunningMean processingTime_;
    RunningMean frameDuration_;
    // The report being gathered, held as the event it is posted as (posting makes no temporary); its xrun
    // list has room for maxXrunEvents from the start.
    core::EventPayload payload_{core::AiNodeHealthRecord{}};
    core::AiNodeHealthRecord& report_ = std::get<core::AiNodeHealthRecord>(payload_);
};

}  // namespace kestrane::ai
