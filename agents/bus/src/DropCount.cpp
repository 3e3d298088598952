/*
 * Hands the pending drop count to a callback, at most once per kReportPeriod.
 */
#include "kestrane/bus/DropCount.hpp"

namespace kestrane::agents::bus {

void DropCount::reportWhenDue(const std::function<void(std::size_t)>& report, Clock::time_point now) {
    if (pending_.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard lock(reportMutex_);
    if (lastReport_ && now - *lastReport_ < kReportPeriod)
        return;
    // Reads and clears in one step, so a drop counted meanwhile stays for the next report.
    const std::size_t dropped = pending_.exchange(0, std::memory_order_relaxed);
    if (dropped == 0)
        return;
    lastReport_ = now;
    report(dropped);
}

}  // namespace kestrane::agents::bus
