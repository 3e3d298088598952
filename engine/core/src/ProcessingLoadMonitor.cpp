/*
 * Collects dropout and overrun totals, plus a bounded ring of individual records, from one
 * reporting thread without making it wait. The reporter advances the write counter and a reset
 * advances the read counter; the records between the two are the current ones. Reading them copies
 * and does not consume, so a full ring stays full until a reset.
 */
#include "kestrane/core/ProcessingLoadMonitor.hpp"

namespace kestrane::core {

void ProcessingLoadMonitor::addReport(std::int64_t dropouts, std::int64_t overruns,
                                      std::span<const XrunRecord> records) noexcept {
    dropoutCount_.fetch_add(dropouts, std::memory_order_relaxed);
    overrunCount_.fetch_add(overruns, std::memory_order_relaxed);
    std::uint32_t write = writeCounter_.load(std::memory_order_relaxed);
    for (const XrunRecord& record : records) {
        // When the ring is full the rest of the batch is dropped and the older records stay; the
        // totals above were already added in full.
        if (write - readCounter_.load(std::memory_order_acquire) >= recordCapacity) {
            break;
        }
        Slot& slot = records_[write % recordCapacity];
        slot.kind.store(record.kind, std::memory_order_relaxed);
        slot.timestamp.store(record.timestamp, std::memory_order_relaxed);
        ++write;
        // Published after the slot is filled, so a reader that sees the new count also sees the
        // record's fields.
        writeCounter_.store(write, std::memory_order_release);
    }
}

void ProcessingLoadMonitor::reset() noexcept {
    dropoutCount_.store(0, std::memory_order_relaxed);
    overrunCount_.store(0, std::memory_order_relaxed);
    // Empties the ring by catching up with the writer; the slots keep their old contents.
    readCounter_.store(writeCounter_.load(std::memory_order_acquire), std::memory_order_release);
}

std::vector<XrunRecord> ProcessingLoadMonitor::getXrunRecords() const {
    std::vector<XrunRecord> copied;
    copied.reserve(recordCapacity);
    for (;;) {
        copied.clear();
        const std::uint32_t read = readCounter_.load(std::memory_order_acquire);
        const std::uint32_t write = writeCounter_.load(std::memory_order_acquire);
        for (std::uint32_t position = read; position != write; ++position) {
            const Slot& slot = records_[position % recordCapacity];
            copied.push_back(
                {slot.kind.load(std::memory_order_relaxed), slot.timestamp.load(std::memory_order_relaxed)});
        }
        // A reset during the copy frees slots the audio thread may have refilled: copy again.
        if (readCounter_.load(std::memory_order_acquire) == read) {
            return copied;
        }
    }
}

}  // namespace kestrane::core
