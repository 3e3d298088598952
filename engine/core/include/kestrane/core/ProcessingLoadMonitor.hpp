#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrane::core {

struct XrunRecord {
    static constexpr std::int32_t overrun = 0;
    static constexpr std::int32_t dropout = 1;

    std::int32_t kind = overrun;
    std::int64_t timestamp = 0;

    friend bool operator==(const XrunRecord&, const XrunRecord&) = default;
};

// The overruns and dropouts that AI nodes report since the last voice load: totals, and the reports'
// records in a ring of 4096 that drops once full. The audio thread adds; control threads read and reset.
class ProcessingLoadMonitor {
public:
    static constexpr std::uint32_t recordCapacity = 4096;

    // Audio thread (the single producer): adds the counts to the totals and queues the records in order;
    // records that find the ring full are dropped, the counts are still added.
    void addReport(std::int64_t dropouts, std::int64_t overruns, std::span<const XrunRecord> records) noexcept;

    // Control thread: totals back to 0 and every queued record discarded.
    void reset() noexcept;

    std::int64_t getDropoutCount() const noexcept { return dropoutCount_.load(std::memory_order_relaxed); }
    std::int64_t getOverrunCount() const noexcept { return overrunCount_.load(std::memory_order_relaxed); }

    // Every record queued since the last reset, oldest first; the ring is left as it is.
    std::vector<XrunRecord> getXrunRecords() const;

private:
    struct Slot {
        std::atomic<std::int32_t> kind{0};
        std::atomic<std::int64_t> timestamp{0};
    };

    std::atomic<std::int64_t> dropoutCount_{0};
    std::atomic<std::int64_t> overrunCount_{0};
    std::array<Slot, recordCapacity> records_;
    std::atomic<std::uint32_t> readCounter_{0};
    std::atomic<std::uint32_t> writeCounter_{0};
};

}  // namespace kestrane::core
