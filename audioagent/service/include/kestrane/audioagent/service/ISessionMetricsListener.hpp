#pragma once

#include "kestrane/audioagent/service/SessionMetricsRecords.hpp"

namespace kestrane::audioagent {

// Where the session metrics go (the agent's event notifier publishes them on the bus).
class ISessionMetricsListener {
public:
    virtual ~ISessionMetricsListener() = default;
    virtual void onAudioSessionEnded(const AudioSessionMetrics& metrics) = 0;
    virtual void onGlobalAudioSessionEnded(const GlobalAudioSessionMetrics& metrics) = 0;
    virtual void onVoiceUnselected(const VoiceUsageMetrics& metrics) = 0;
};

}  // namespace kestrane::audioagent
