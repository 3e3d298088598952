/*
 * Keeps one global audio session for as long as at least one client is attached, with a client
 * session for each. updateAttachedClients compares a full list of clients with the stored
 * sessions, changes the state under mutex_ and then, with the lock released, reports client ends,
 * client starts and the end of the global session in that order.
 */
#include "kestrane/audioagent/AudioSessionSubsystem.hpp"

#include <algorithm>
#include <chrono>

namespace kestrane::audioagent {

SessionStart SessionStart::now() {
    using namespace std::chrono;
    using Ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // The wall clock counts in ticks of 100 ns, 10,000,000 a second; the steady clock, in
    // nanoseconds, is unaffected by changes to the system time.
    return {duration_cast<Ticks>(system_clock::now().time_since_epoch()).count(),
            duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()};
}

void AudioSessionSubsystem::setListener(IAudioSessionListener* listener) {
    std::lock_guard lock(mutex_);
    listener_ = listener;
}

void AudioSessionSubsystem::updateAttachedClients(const std::vector<AttachedClient>& clients) {
    std::vector<AudioClientSession> started;
    std::vector<AudioClientSession> ended;
    std::optional<GlobalAudioSession> globalEnded;
    GlobalAudioSession afterEnds;
    IAudioSessionListener* listener = nullptr;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
        if (!globalSession_ && !clients.empty()) {
            globalSession_ = GlobalAudioSession{agents::bus::Uuid::generate(), SessionStart::now(), {}};
        }
        if (!globalSession_) {
            return;
        }
        auto& sessions = globalSession_->clientSessions;
        // Survivors move to the front in their old order; everything from gone on has ended.
        const auto gone =
            std::stable_partition(sessions.begin(), sessions.end(), [&](const AudioClientSession& session) {
                return std::any_of(clients.begin(), clients.end(),
                                   [&](const AttachedClient& client) { return client.clientId == session.clientId; });
            });
        ended.assign(gone, sessions.end());
        sessions.erase(gone, sessions.end());
        // Copied before new clients are added, so onClientSessionEnded sees only the survivors.
        if (!ended.empty())
            afterEnds = *globalSession_;
        for (const auto& client : clients) {
            const bool known = std::any_of(sessions.begin(), sessions.end(), [&](const AudioClientSession& session) {
                return session.clientId == client.clientId;
            });
            if (!known) {
                sessions.push_back(
                    {agents::bus::Uuid::generate(), client.clientId, client.clientName, SessionStart::now()});
                started.push_back(sessions.back());
            }
        }
        if (sessions.empty()) {
            globalEnded = std::move(globalSession_);
            // Moving from an optional leaves it engaged, so without the reset the next client
            // would join the ended session.
            globalSession_.reset();
        }
    }
    if (listener == nullptr) {
        return;
    }
    for (const auto& session : ended) {
        listener->onClientSessionEnded(session, afterEnds);
    }
    for (const auto& session : started) {
        listener->onClientSessionStarted(session);
    }
    if (globalEnded) {
        listener->onGlobalSessionEnded(*globalEnded);
    }
}

std::optional<GlobalAudioSession> AudioSessionSubsystem::getGlobalSession() const {
    std::lock_guard lock(mutex_);
    return globalSession_;
}

}  // namespace kestrane::audioagent
