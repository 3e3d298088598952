#pragma once

#include "kestrane/bus/Message.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// Keeps what the audio agent had: the last voice selected on the bus and the last state it told of each
// of its switches (voice changer, hear myself, background sounds, microphone mute), and hands them back as
// commands when an audio agent joins the bus after them, so that an agent restarted after a crash goes on
// as the user had it. An agent takes commands only once it has taken its InitAck, which the desktop cannot
// see; its first own message after the handshake (it asks the broker who else is there) tells.
// Thread-safe.
class AudioAgentMemory {
public:
    // Bounds the handshakes remembered while waiting for their answer; the oldest go first.
    static constexpr std::size_t kMaxPendingHandshakes = 16;

    // Every message the desktop hears. When the message completes an audio agent's handshake, returns the
    // commands to send it (the switches first, then the voice; none when nothing is remembered yet), else
    // nothing.
    std::optional<std::vector<agents::bus::Message>> observe(const agents::bus::Message& message);

private:
    std::mutex mutex_;
    std::optional<agents::bus::Message> lastSelection_;
    std::map<std::string, bool> switchStates_;  // by the command that sets the state
    std::deque<std::string> pendingAudioAgentHandshakes_;
    std::deque<std::uint32_t> joiningAudioAgents_;
};

}  // namespace kestrane
