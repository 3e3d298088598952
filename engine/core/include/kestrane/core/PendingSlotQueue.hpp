#pragma once

#include "kestrane/core/BoundedMpscQueue.hpp"

#include <cstdint>

namespace kestrane::core {

// Channels of the shared feedback bus waiting to be reset on the audio thread, so the bus buffers are
// never cleared while the audio thread reads them. Any thread may push (a destroyed send node); the audio
// thread drains once per block. Neither side allocates, locks or waits.
class PendingSlotQueue {
public:
    static constexpr std::uint32_t capacity = 512;

    // Stores the channel, or drops it (returning false) while capacity values wait unread.
    bool push(std::int32_t channel) { return channels_.push(channel); }

    // Single consumer: hands every published channel, oldest first, to resetChannel(std::int32_t).
    template <class ResetChannel>
    void drain(ResetChannel&& resetChannel) {
        std::int32_t channel = 0;
        while (channels_.tryPop(channel)) {
            resetChannel(channel);
        }
    }

private:
    BoundedMpscQueue<std::int32_t> channels_{capacity};
};

}  // namespace kestrane::core
