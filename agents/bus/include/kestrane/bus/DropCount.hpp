#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrane::agents::bus {

// Messages let go under load are counted where they are let go, on any thread, and reported as one
// line at most once a second: a flood must leave a trace without flooding the log.
class DropCount {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kReportPeriod = std::chrono::seconds(1);

    void add() { pending_.fetch_add(1, std::memory_order_relaxed); }

    // Hands the count gathered since the last report to report, unless that report is less than a
    // period ago or nothing was dropped since. Any thread.
    void reportWhenDue(const std::function<void(std::size_t)>& report, Clock::time_point now = Clock::now());

private:
    std::atomic<std::size_t> pending_{0};
    std::mutex reportMutex_;
    std::optional<Clock::time_point> lastReport_;
};

}  // namespace kestrane::agents::bus
