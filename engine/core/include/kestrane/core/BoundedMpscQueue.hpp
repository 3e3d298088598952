#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

namespace kestrane::core {

// Bounded lock-free ring with any number of producer threads and one consumer thread. Records come out in
// the order in which producers claimed their slots; a producer that finds the ring full drops its record;
// neither side ever waits for the other. Every slot carries a 64-bit sequence number that tells whether it
// is free for the claim of a given round or holds that round's record, so there is no table of producer
// threads and no index comparison that could wrap around in the life of a program.
template <class Record>
class BoundedMpscQueue {
public:
    // Every slot holds a default-constructed record from the start; push and pop copy into existing
    // records, so a steady stream of equally sized records does not allocate.
    explicit BoundedMpscQueue(std::size_t capacity) : mask_(capacity - 1), slots_(new Slot[capacity]) {
        if (capacity < 2 || (capacity & mask_) != 0) {
            throw std::invalid_argument("BoundedMpscQueue: capacity must be a power of two of at least 2");
        }
        for (std::size_t i = 0; i < capacity; ++i) {
            slots_[i].sequence.store(i, std::memory_order_relaxed);
        }
    }

    BoundedMpscQueue(const BoundedMpscQueue&) = delete;
    BoundedMpscQueue& operator=(const BoundedMpscQueue&) = delete;

    std::size_t capacity() const { return mask_ + 1; }

    // Any thread. Copies the record into the ring, or drops it and answers false when the ring is full.
    bool push(const Record& record) {
        return pushWith([&record](Record& slotRecord) { slotRecord = record; });
    }

    // Any thread. Like push, but `fill(Record&)` writes the claimed slot's record in place, so texts can be
    // assigned into the capacity the slot already has instead of going through a temporary record.
    template <class Fill>
    bool pushWith(Fill&& fill) {
        std::uint64_t claim = writeIndex_.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &slots_[claim & mask_];
            const std::uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
            const auto lag = static_cast<std::int64_t>(sequence - claim);
            if (lag == 0) {
                if (writeIndex_.compare_exchange_weak(claim, claim + 1, std::memory_order_relaxed)) {
                    break;
                }
            } else if (lag < 0) {
                return false;  // the consumer has not yet taken the record of the previous round
            } else {
                claim = writeIndex_.load(std::memory_order_relaxed);
            }
        }
        fill(slot->record);
        slot->sequence.store(claim + 1, std::memory_order_release);
        return true;
    }

    // The consumer thread only. Copies the oldest record into `out`; false when the ring is empty or the
    // next record in claim order is still being written.
    bool tryPop(Record& out) {
        return tryPopWith([&out](Record& slotRecord) { out = slotRecord; });
    }

    // The consumer thread only. Like tryPop, but `take(Record&)` reads the oldest record in place and may
    // move or swap out of it: whatever it leaves in the slot is overwritten by a later push, on the
    // producer's thread.
    template <class Take>
    bool tryPopWith(Take&& take) {
        Slot& slot = slots_[readIndex_ & mask_];
        if (slot.sequence.load(std::memory_order_acquire) != readIndex_ + 1) {
            return false;
        }
        take(slot.record);
        slot.sequence.store(readIndex_ + mask_ + 1, std::memory_order_release);
        ++readIndex_;
        return true;
    }

private:
    struct Slot {
        std::atomic<std::uint64_t> sequence{0};
        Record record{};
    };

    static constexpr std::size_t cacheLine = 64;

    const std::uint64_t mask_;
    std::unique_ptr<Slot[]> slots_;
    alignas(cacheLine) std::atomic<std::uint64_t> writeIndex_{0};
    alignas(cacheLine) std::uint64_t readIndex_ = 0;
};

}  // namespace kestrane::core
