/*
 * Joins three listener interfaces (voice processing, stream playback and session metrics) in one
 * object, so that a single notifier can be registered for each of them. Its only state is a
 * reference to the message sender, which stamps the agent's identity at the moment of sending.
 * Events that belong to none of the interfaces go in through publish(), as a type name and a JSON
 * object.
 */
#pragma once

#include "kestrane/audioagent/IAudioPlaybackListener.hpp"
#include "kestrane/audioagent/IAudioProcessingListener.hpp"
#include "kestrane/audioagent/service/ISessionMetricsListener.hpp"
#include "kestrane/audioagent/service/MessageSender.hpp"
#include "kestrane/json/Json.hpp"

#include <string_view>

namespace kestrane::audioagent {

// Publishes what the engines report as events on the bus.
class EventMessagesNotifier final : public IAudioProcessingListener,
                                    public IAudioPlaybackListener,
                                    public ISessionMetricsListener {
public:
    explicit EventMessagesNotifier(MessageSender& sender) : sender_(sender) {}

    void onVoiceSelected(const std::string& voiceId, const nlohmann::json& metrics) override;
    void onVoiceParameterModified(const std::string& voiceId, const std::string& name, float oldValue, float newValue,
                                  const nlohmann::json& metrics) override;
    void onSoundStateChanged(const std::string& soundId, std::int32_t state, const nlohmann::json& metrics) override;

    void onStreamingStarted(const StreamDevices& devices) override;
    // The devices are optional here and in onStreamingStopped, unlike in onStreamingStarted: a
    // stream can fail or stop with none to report, so an empty value must be handled.
    void onStreamingFailed(const Error& error, const std::optional<StreamDevices>& devices) override;
    void onStreamingStopped(StreamFinishedReason reason, const std::optional<StreamDevices>& devices) override;
    void onStreamXruns(const StreamXruns& totals) override;

    void onAudioSessionStarted(const AudioClientSession& session) override;
    void onAudioSessionEnded(const AudioSessionMetrics& metrics) override;
    void onGlobalAudioSessionEnded(const GlobalAudioSessionMetrics& metrics) override;
    void onVoiceUnselected(const VoiceUsageMetrics& metrics) override;

    // Any other event with its object.
    void publish(std::string_view type, nlohmann::json object);

private:
    // Not owned: the sender must outlive this notifier.
    MessageSender& sender_;
};

}  // namespace kestrane::audioagent
