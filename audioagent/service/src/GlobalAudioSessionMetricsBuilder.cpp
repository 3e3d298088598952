#include "kestrane/audioagent/service/GlobalAudioSessionMetricsBuilder.hpp"

#include "TrackedNames.hpp"

namespace kestrane::audioagent {

namespace {
constexpr std::string_view kGlobalMetricsTag = "GlobalAudioSessionMetricsBuilder";
}  // namespace

void GlobalAudioSessionMetricsBuilder::addApplication(const std::string& name) {
    trackName(applications_, kGlobalMetricsTag, "track add application, application=", name);
}

void GlobalAudioSessionMetricsBuilder::addSound(const std::string& name) {
    trackName(sounds_, kGlobalMetricsTag, "track add sound event, sound=", name);
}

void GlobalAudioSessionMetricsBuilder::addVoice(const std::string& name) {
    trackName(voices_, kGlobalMetricsTag, "track add voice event, voice=", name);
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
