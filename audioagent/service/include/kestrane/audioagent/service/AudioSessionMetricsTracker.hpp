#pragma once

#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/IAudioProcessingListener.hpp"
#include "kestrane/audioagent/service/AudioSessionMetricsBuilder.hpp"
#include "kestrane/audioagent/service/GlobalAudioSessionMetricsBuilder.hpp"
#include "kestrane/audioagent/service/ISessionMetricsListener.hpp"
#include "kestrane/audioagent/service/VoiceUsageMetricsBuilder.hpp"

#include <map>
#include <mutex>

namespace kestrane::audioagent {

// Decides when the session metrics are reported: a client's record when it stops recording, the global
// record when the last one stops, a voice's record when another voice replaces it, and the voice in use
// once more, as the last record, when the agent shuts down. Voices and sounds are reported by their ids.
// Every operation may come from any thread (the bus controller, the engines' and the sessions' listeners).
class AudioSessionMetricsTracker final : public IAudioSessionListener, public IAudioProcessingListener {
public:
    struct Sources {
        std::function<std::optional<GlobalAudioSession>()> globalSession;
        VoiceUsageMetricsBuilder::XrunSource xruns;
        bool voiceChangerOn = false;
        bool hearMyselfOn = false;
        SteadyNow now = steadyNowNs;
    };

    AudioSessionMetricsTracker(ISessionMetricsListener& listener, Sources sources);

    void onClientSessionStarted(const AudioClientSession& session) override;
    void onClientSessionEnded(const AudioClientSession& session, const GlobalAudioSession& global) override;
    void onGlobalSessionEnded(const GlobalAudioSession& session) override;

    void onVoiceSelected(const std::string& voiceId, const nlohmann::json& metrics) override;
    void onVoiceParameterModified(const std::string&, const std::string&, float, float,
                                  const nlohmann::json&) override {}
    void onSoundStateChanged(const std::string& soundId, std::int32_t state, const nlohmann::json& metrics) override;

    // Each returns how long the run that the switch ends lasted (0 when none ends).
    std::int64_t setHearMyself(bool on);
    std::int64_t setVoiceChanger(bool on);

    // The record of the voice in use, when there is one, marked as the last.
    void reportLastVoiceUsage();

private:
    void addSoundEverywhere(const std::string& name);
    void addVoiceEverywhere(const std::string& name);

    ISessionMetricsListener& listener_;
    const std::function<std::optional<GlobalAudioSession>()> globalSession_;
    const SteadyNow now_;

    std::mutex mutex_;
    ActivityTimer voiceChanger_;
    ActivityTimer hearMyself_;
    std::map<std::uint32_t, AudioSessionMetricsBuilder> clients_;
    std::optional<GlobalAudioSessionMetricsBuilder> global_;
    VoiceUsageMetricsBuilder voiceUsage_;
    NameSet playingSounds_;
};

}  // namespace kestrane::audioagent
