#include "kestrane/audioagent/service/VoiceUsageMetricsBuilder.hpp"

#include "kestrane/audioagent/service/TaggedLog.hpp"

namespace kestrane::audioagent {

namespace {

constexpr std::string_view kVoiceUsageTag = "VoiceUsageMetricsBuilder";

// Offsets from the start of the entries not earlier than it.
std::set<std::uint64_t> offsetsSince(const std::vector<std::uint64_t>& stamps, std::uint64_t start) {
    std::set<std::uint64_t> offsets;
    for (const std::uint64_t stamp : stamps) {
        if (stamp >= start)
            offsets.insert(stamp - start);
    }
    return offsets;
}

}  // namespace

VoiceUsageMetricsBuilder::VoiceUsageMetricsBuilder(XrunSource xruns, SteadyNow now)
    : xruns_(std::move(xruns)), now_(std::move(now)), currentStartNs_(now_()), previousStartNs_(currentStartNs_) {}

void VoiceUsageMetricsBuilder::setCurrentVoice(const std::string& voiceId, const std::string& voiceName) {
    if (voiceId == currentId_)
        return;
    previousId_ = std::exchange(currentId_, voiceId);
    previousName_ = std::exchange(currentName_, voiceName);
    previousStartNs_ = std::exchange(currentStartNs_, now_());
}

void VoiceUsageMetricsBuilder::addApplication(const std::string& name) { applications_.insert(name); }

void VoiceUsageMetricsBuilder::clearApplications() { applications_.clear(); }

VoiceUsageMetrics VoiceUsageMetricsBuilder::build(const std::optional<GlobalAudioSession>& global,
                                                  VoiceUsageIndex index, const ActivityTimer& voiceChanger,
                                                  const ActivityTimer& hearMyself) const {
    const std::int64_t now = now_();
    AiNodeXruns xruns;
    if (auto reported = xruns_(); reported) {
        xruns = std::move(reported.value());
    } else {
        logTagged(spdlog::level::warn, kVoiceUsageTag, "Reporting no AI node xruns: {}", reported.error().description);
    }
    const bool previous = index == VoiceUsageIndex::Previous;
    const std::int64_t start = previous ? previousStartNs_ : currentStartNs_;
    const auto startStamp = static_cast<std::uint64_t>(start);

    VoiceUsageMetrics metrics;
    metrics.voiceId = previous ? previousId_ : currentId_;
    metrics.voiceName = previous ? previousName_ : currentName_;
    metrics.voiceUsageTimeMs = elapsedMs(start, now);
    metrics.isAudioSessionActive = global && !global->clientSessions.empty();
    metrics.isLastEvent = !previous;
    metrics.isVoiceChangerActive = voiceChanger.isOn();
    metrics.voiceChangerActiveMs = voiceChanger.totalMsAt(now);
    metrics.hearMyselfActiveMs = hearMyself.totalMsAt(now);
    metrics.isHearMyselfActive = hearMyself.isOn();
    metrics.totalAiNodeOverruns = xruns.overruns.size();
    metrics.totalAiNodeUnderruns = xruns.dropouts.size();
    metrics.aiNodeOverrunOffsets = offsetsSince(xruns.overruns, startStamp);
    metrics.aiNodeUnderrunOffsets = offsetsSince(xruns.dropouts, startStamp);
    metrics.loadVoiceInitTimeNs = start;
    metrics.externalApps = applications_;
    return metrics;
}

}  // namespace kestrane::audioagent
