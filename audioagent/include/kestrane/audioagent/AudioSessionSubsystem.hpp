#pragma once

#include "kestrane/bus/Uuid.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::audioagent {

// A program recording from the virtual microphone.
struct AttachedClient {
    std::uint32_t clientId = 0;  // its process id (the stream index when the server does not know it)
    std::string clientName;

    friend bool operator==(const AttachedClient&, const AttachedClient&) = default;
};

// Start times: system clock in 100-nanosecond ticks since 1970-01-01, steady clock in nanoseconds.
struct SessionStart {
    std::int64_t systemTicks = 0;
    std::int64_t steadyNs = 0;

    static SessionStart now();
};

// One program's recording session.
struct AudioClientSession {
    agents::bus::Uuid sessionId;
    std::uint32_t clientId = 0;
    std::string clientName;
    SessionStart start;
};

// The virtual microphone's session: from the first program that records from it until the last stops.
struct GlobalAudioSession {
    agents::bus::Uuid sessionId;
    SessionStart start;
    std::vector<AudioClientSession> clientSessions;
};

class IAudioSessionListener {
public:
    virtual ~IAudioSessionListener() = default;
    virtual void onClientSessionStarted(const AudioClientSession& session) = 0;
    // `global` is the virtual microphone's session as the client's end leaves it (without client
    // sessions when it was the last one, even though the global session ends with it).
    virtual void onClientSessionEnded(const AudioClientSession& session, const GlobalAudioSession& global) = 0;
    // After the last client's end.
    virtual void onGlobalSessionEnded(const GlobalAudioSession& session) = 0;
};

// The audio sessions of the programs attached to the virtual microphone, kept from the attached-program
// lists the virtual device layer reports.
class AudioSessionSubsystem {
public:
    // The listener is called outside the subsystem lock, on the thread that reports the clients.
    void setListener(IAudioSessionListener* listener);

    // The programs recording now: new ones start a session, missing ones end theirs.
    void updateAttachedClients(const std::vector<AttachedClient>& clients);

    // A copy of the active global session, empty when none is active.
    std::optional<GlobalAudioSession> getGlobalSession() const;

private:
    mutable std::mutex mutex_;
    IAudioSessionListener* listener_ = nullptr;
    std::optional<GlobalAudioSession> globalSession_;
};

}  // namespace kestrane::audioagent
