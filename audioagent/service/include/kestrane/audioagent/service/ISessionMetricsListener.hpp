#pragma once

#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/service/SessionMetricsRecords.hpp"

namespace kestrane::audioagent {

// Where the session metrics go (the agent's event notifier publishes them on the bus), beside the start of
// each client's session, which the desktop needs to list the applications recording.
class ISessionMetricsListener {
public:
    virtual ~ISessionMetricsListener() = default;
    virtual void onAudioSessionStarted(const AudioClientSession& session) = 0;
    virtual void onAudioSessionEnded(const AudioSessionMetrics& metrics) = 0;
    virtual void onGlobalAudioSessionEnded(const GlobalAudioSessionMetrics& metrics) = 0;
    virtual void onVoiceUnselected(const VoiceUsageMetrics& metrics) = 0;
};

}  // namespace kestrane::audioagent
