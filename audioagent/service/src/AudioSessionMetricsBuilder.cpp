#include "kestrane/audioagent/service/AudioSessionMetricsBuilder.hpp"

#include "TrackedNames.hpp"

namespace kestrane::audioagent {

namespace {
constexpr std::string_view kSessionMetricsTag = "AudioSessionMetricsBuilder";
}  // namespace

AudioSessionMetricsBuilder::AudioSessionMetricsBuilder(const AudioClientSession& session, SteadyNow now)
    : now_(std::move(now)), session_(session) {}

void AudioSessionMetricsBuilder::addSound(const std::string& name) {
    trackName(sounds_, kSessionMetricsTag, "track add sound event, sound=", name);
}

void AudioSessionMetricsBuilder::addVoice(const std::string& name) {
    trackName(voices_, kSessionMetricsTag, "track add voice event, voice=", name);
}

AudioSessionMetrics AudioSessionMetricsBuilder::build(const GlobalAudioSession& global,
                                                      const ActivityTimer& voiceChanger,
                                                      const ActivityTimer& hearMyself) const {
    const std::int64_t now = now_();
    AudioSessionMetrics metrics;
    metrics.clientId = session_.clientId;
    metrics.clientName = session_.clientName;
    metrics.durationMs = elapsedMs(session_.start.steadyNs, now);
    metrics.globalSessionStartTicks = global.start.systemTicks;
    metrics.globalSessionDurationMs = elapsedMs(global.start.steadyNs, now);
    metrics.voicesUsed = voices_;
    metrics.soundsUsed = sounds_;
    metrics.isVoiceChangerActive = voiceChanger.isOn();
    metrics.voiceChangerActiveMs = voiceChanger.totalMsAt(now);
    metrics.isHearMyselfActive = hearMyself.isOn();
    metrics.hearMyselfActiveMs = hearMyself.totalMsAt(now);
    metrics.isLastSession = global.clientSessions.empty();
    return metrics;
}

}  // namespace kestrane::audioagent
