#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kestrane::core {

// Channels of the shared feedback bus waiting to be reset on the audio thread, so the bus buffers are
// never cleared while the audio thread reads them. Any thread may push (a destroyed send node); the audio
// thread drains once per block. Lock-free and allocation-free: a push claims its slot by compare-and-
// exchange and publishes it through the slot's sequence number, so concurrent pushes never overwrite
// each other and the drain never reads a slot that is still being written.
class PendingSlotQueue {
public:
    static constexpr std::uint32_t capacity = 512;

    PendingSlotQueue() noexcept {
        for (std::uint32_t position = 0; position < capacity; ++position) {
            ring_[position].sequence.store(position, std::memory_order_relaxed);
        }
    }

    // Stores the channel, or drops it (returning false) while capacity values wait unread.
    bool push(std::int32_t channel) noexcept {
        std::uint32_t position = writeCounter_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = ring_[position % capacity];
            const std::uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<std::int32_t>(sequence - position);
            if (lead == 0) {
                if (writeCounter_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    slot.channel = channel;
                    slot.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (lead < 0) {
                return false;
            } else {
                position = writeCounter_.load(std::memory_order_relaxed);
            }
        }
    }

    // Single consumer: hands every published channel, oldest first, to resetChannel(std::int32_t).
    template <class ResetChannel>
    void drain(ResetChannel&& resetChannel) {
        std::uint32_t position = readCounter_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = ring_[position % capacity];
            if (slot.sequence.load(std::memory_order_acquire) != position + 1) {
                return;
            }
            const std::int32_t channel = slot.channel;
            slot.sequence.store(position + capacity, std::memory_order_release);
            ++position;
            readCounter_.store(position, std::memory_order_relaxed);
            resetChannel(channel);
        }
    }

private:
    struct Slot {
        std::atomic<std::uint32_t> sequence{0};
        std::int32_t channel = 0;
    };

    std::array<Slot, capacity> ring_;
    std::atomic<std::uint32_t> readCounter_{0};
    std::atomic<std::uint32_t> writeCounter_{0};
};

}  // namespace kestrane::core
