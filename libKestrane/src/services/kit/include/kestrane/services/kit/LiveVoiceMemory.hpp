#pragma once

#include "kestrane/bus/Message.hpp"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kestrane {

// Keeps the last voice selected on the bus, and hands it back when an audio agent joins the bus after it,
// so that an agent restarted after a crash goes on with the voice the user had. An agent takes commands
// only once it has taken its InitAck, which the desktop cannot see; its first own message after the
// handshake (it asks the broker who else is there) tells. Thread-safe.
class LiveVoiceMemory {
public:
    // Bounds the handshakes remembered while waiting for their answer; the oldest go first.
    static constexpr std::size_t kMaxPendingHandshakes = 16;

    // Every message the desktop hears. Returns the command to send again when the message completes an
    // audio agent's handshake and a voice was selected before.
    std::optional<agents::bus::Message> observe(const agents::bus::Message& message);

private:
    std::mutex mutex_;
    std::optional<agents::bus::Message> lastSelection_;
    std::deque<std::string> pendingAudioAgentHandshakes_;
    std::deque<std::uint32_t> joiningAudioAgents_;
};

}  // namespace kestrane
