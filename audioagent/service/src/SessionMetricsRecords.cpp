#include "kestrane/audioagent/service/SessionMetricsRecords.hpp"

#include "kestrane/json/Json.hpp"

namespace kestrane::audioagent {

using nlohmann::json;

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;

}  // namespace

json toJson(const AudioClientSession& session) {
    return {{"clientId", session.clientId},
            {"clientName", session.clientName},
            {"startTime", session.start.systemTicks / kTicksPerSecond}};
}

json toJson(const AudioSessionMetrics& metrics) {
    return {{"clientId", metrics.clientId},
            {"clientName", metrics.clientName},
            {"duration", metrics.durationMs},
            {"globalSessionStartTime", metrics.globalSessionStartTicks / kTicksPerSecond},
            {"globalSessionDuration", metrics.globalSessionDurationMs},
            {"voicesUsed", metrics.voicesUsed},
            {"soundsUsed", metrics.soundsUsed},
            {"isVoiceChangerActive", metrics.isVoiceChangerActive},
            {"voiceChangerActiveTime", metrics.voiceChangerActiveMs},
            {"isHearMyselfActive", metrics.isHearMyselfActive},
            {"hearMyselfActiveTime", metrics.hearMyselfActiveMs},
            {"isLastSession", metrics.isLastSession}};
}

json toJson(const GlobalAudioSessionMetrics& metrics) {
    return {{"externalApp", metrics.externalApps},
            {"isVoiceChangerActive", metrics.isVoiceChangerActive},
            {"globalSessionStartTime", metrics.globalSessionStartTicks / kTicksPerSecond},
            {"globalSessionDuration", metrics.globalSessionDurationMs},
            {"usageTime", metrics.usageTimeMs},
            {"voicesUsed", metrics.voicesUsed},
            {"soundsUsed", metrics.soundsUsed},
            {"collectionsUsed", metrics.collectionsUsed},
            {"voiceChangerActiveTime", metrics.voiceChangerActiveMs},
            {"activeTalkTime", metrics.activeTalkTimeMs},
            {"hearMyselfActiveTime", metrics.hearMyselfActiveMs},
            {"isHearMyselfActive", metrics.isHearMyselfActive}};
}

// This record spells "hearmyself" with a lower-case m, as its readers expect.
json toJson(const VoiceUsageMetrics& metrics) {
    return {{"voiceId", metrics.voiceId},
            {"voiceName", metrics.voiceName},
            {"voiceUsageTime", metrics.voiceUsageTimeMs},
            {"isCustomVoice", metrics.isCustomVoice},
            {"isCustomCollection", metrics.isCustomCollection},
            {"collectionId", metrics.collectionId},
            {"collectionName", metrics.collectionName},
            {"voiceLoadTime", metrics.voiceLoadTimeMs},
            {"isAudioSessionActive", metrics.isAudioSessionActive},
            {"isLastEvent", metrics.isLastEvent},
            {"isVoiceChangerActive", metrics.isVoiceChangerActive},
            {"voiceChangerActiveTime", metrics.voiceChangerActiveMs},
            {"hearmyselfActiveTime", metrics.hearMyselfActiveMs},
            {"activeTalkTime", metrics.activeTalkTimeMs},
            {"isHearmyselfActive", metrics.isHearMyselfActive},
            {"totalAINodeOverruns", metrics.totalAiNodeOverruns},
            {"totalAINodeUnderruns", metrics.totalAiNodeUnderruns},
            {"AINodeOverrunsList", metrics.aiNodeOverrunOffsets},
            {"AINodeUnderrunsList", metrics.aiNodeUnderrunOffsets},
            {"loadVoiceInitTime", metrics.loadVoiceInitTimeNs},
            {"externalApps", metrics.externalApps}};
}

}  // namespace kestrane::audioagent
