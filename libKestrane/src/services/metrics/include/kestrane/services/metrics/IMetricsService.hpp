/*
 * Declares the abstract interface through which whole JSON messages reach the analytics code.
 * Implementations pick the fields they need out of the message themselves, so a missing or
 * mistyped field is theirs to handle. The calls return nothing, so a caller learns of a failure
 * only if an implementation throws.
 */
#pragma once

#include "kestrane/json/Json.hpp"

namespace kestrane {

// One operation per message type the metrics service turns into analytics; each takes the whole message.
class IMetricsService {
public:
    // Virtual, so that an implementation can be destroyed through a pointer to this interface.
    virtual ~IMetricsService() = default;
    virtual void voiceChangerStatusChanged(const nlohmann::json& message) = 0;
    virtual void setHearMyself(const nlohmann::json& message) = 0;
    virtual void AudioSessionStarted(const nlohmann::json& message) = 0;
    virtual void AudioSessionEnded(const nlohmann::json& message) = 0;
    virtual void SendMetrics(const nlohmann::json& message) = 0;
    virtual void applicationOpen(const nlohmann::json& message) = 0;
    virtual void applicationClose(const nlohmann::json& message) = 0;
    virtual void AudioStreamStarted(const nlohmann::json& message) = 0;
    virtual void audioStreamStopped(const nlohmann::json& message) = 0;
    virtual void StartAudioStreamFailed(const nlohmann::json& message) = 0;
    virtual void GlobalAudioSessionEnded(const nlohmann::json& message) = 0;
    virtual void VoiceUnselected(const nlohmann::json& message) = 0;
};

}  // namespace kestrane
