#pragma once

#include "kestrane/bus/Message.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace kestrane::agents::bus {

// The participants whose Shutdown an agent obeys: the broker and the desktop program's participants
// (source type UI), known by the ids the broker assigned them. Header source ids are only as good as
// the bus's handshake, but a participant must at least have completed one as the desktop to be heard.
// The ids are learnt from the handshakes the agent overhears on Init (an InitComplete of a UI
// participant, then the broker's InitAck to it) and from the broker's report of the participants that
// joined before the agent (addDesktop). Thread-safe.
class ShutdownSenders {
public:
    // Bounds what a flood of handshakes can make the agent keep; the oldest entries go first.
    static constexpr std::size_t kMaxPendingHandshakes = 64;
    static constexpr std::size_t kMaxDesktopIds = 1024;

    // Every message the agent receives, before its controller filters it.
    void observe(const Message& message);
    void addDesktop(std::uint32_t sourceId);
    bool accepts(std::uint32_t sourceId) const;

private:
    void addDesktopLocked(std::uint32_t sourceId);

    mutable std::mutex mutex_;
    std::deque<std::string> pendingDesktopHandshakes_;  // the ids of their InitComplete requests
    std::deque<std::uint32_t> desktopIds_;
};

}  // namespace kestrane::agents::bus
