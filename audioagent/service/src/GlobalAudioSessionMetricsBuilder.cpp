#include "kestrane/audioagent/service/GlobalAudioSessionMetricsBuilder.hpp"

#include "TrackedNames.hpp"

namespace kestrane::audioagent {

namespace {
constexpr std::string_view kTag = "GlobalAudioSessionMetricsBuilder";
}  // namespace

void GlobalAudioSessionMetricsBuilder::addApplication(const std::string& name) {
    trackName(applications_, kTag, "track add application, application=", name);
}

void GlobalAudioSessionMetricsBuilder::addSound(const std::string& name) {
    trackName(sounds_, kTag, "track add sound event, sound=", name);
}

void GlobalAudioSessionMetricsBuilder::addVoice(const std::string& name) {
    trackName(voices_, kTag, "track add voice event, voice=", name);
}

GlobalAudioSessionMetrics GlobalAudioSessionMetricsBuilder::build(const GlobalAudioSession& global,
                                                                  const ActivityTimer& voiceChanger,
                                                                  const ActivityTimer& hearMyself) const {
    const std::int64_t now = now_();
    GlobalAudioSessionMetrics metrics;
    metrics.externalApps = applications_;
    metrics.isVoiceChangerActive = voiceChanger.isOn();
    metrics.globalSessionStartTicks = global.start.systemTicks;
    metrics.globalSessionDurationMs = elapsedMs(global.start.steadyNs, now);
    metrics.usageTimeMs = metrics.globalSessionDurationMs;
    metrics.voicesUsed = voices_;
    metrics.soundsUsed = sounds_;
    metrics.voiceChangerActiveMs = voiceChanger.totalMsAt(now);
    metrics.hearMyselfActiveMs = hearMyself.totalMsAt(now);
    metrics.isHearMyselfActive = hearMyself.isOn();
    return metrics;
}

}  // namespace kestrane::audioagent
