#pragma once

#include "kestrane/audioagent/AudioSessionSubsystem.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <set>
#include <string>

namespace kestrane::audioagent {

// Usage figures the agent reports when a client stops recording ("AudioSessionEnded"), when the virtual
// microphone's global session ends ("GlobalAudioSessionEnded") and when a voice stops being the one in use
// ("VoiceUnselected"). Durations are whole milliseconds; system-clock start times are 100-nanosecond ticks
// since 1970-01-01; steady instants are nanoseconds.

using NameSet = std::set<std::string>;

struct AudioSessionMetrics {
    std::uint32_t clientId = 0;
    std::string clientName;
    std::int64_t durationMs = 0;
    std::int64_t globalSessionStartTicks = 0;
    std::int64_t globalSessionDurationMs = 0;
    NameSet voicesUsed;
    NameSet soundsUsed;
    bool isVoiceChangerActive = false;
    std::int64_t voiceChangerActiveMs = 0;
    bool isHearMyselfActive = false;
    std::int64_t hearMyselfActiveMs = 0;
    bool isLastSession = false;
};

struct GlobalAudioSessionMetrics {
    NameSet externalApps;
    bool isVoiceChangerActive = false;
    std::int64_t globalSessionStartTicks = 0;
    std::int64_t globalSessionDurationMs = 0;
    std::int64_t usageTimeMs = 0;
    NameSet voicesUsed;
    NameSet soundsUsed;
    NameSet collectionsUsed;  // nothing adds collections: always empty
    std::int64_t voiceChangerActiveMs = 0;
    std::int64_t activeTalkTimeMs = 0;
    std::int64_t hearMyselfActiveMs = 0;
    bool isHearMyselfActive = false;
};

struct VoiceUsageMetrics {
    std::string voiceId;
    std::string voiceName;
    std::int64_t voiceUsageTimeMs = 0;
    bool isCustomVoice = false;
    bool isCustomCollection = false;
    std::int64_t collectionId = 0;
    std::string collectionName;
    std::int64_t voiceLoadTimeMs = 0;
    bool isAudioSessionActive = false;
    bool isLastEvent = false;
    bool isVoiceChangerActive = false;
    std::int64_t voiceChangerActiveMs = 0;
    std::int64_t hearMyselfActiveMs = 0;
    std::int64_t activeTalkTimeMs = 0;
    bool isHearMyselfActive = false;
    std::uint64_t totalAiNodeOverruns = 0;
    std::uint64_t totalAiNodeUnderruns = 0;
    std::set<std::uint64_t> aiNodeOverrunOffsets;
    std::set<std::uint64_t> aiNodeUnderrunOffsets;
    std::int64_t loadVoiceInitTimeNs = 0;
    NameSet externalApps;
};

// The event objects, under the keys the desktop application reads; start times as whole seconds.
// "AudioSessionStarted": the client and its start.
nlohmann::json toJson(const AudioClientSession& session);
nlohmann::json toJson(const AudioSessionMetrics& metrics);
nlohmann::json toJson(const GlobalAudioSessionMetrics& metrics);
nlohmann::json toJson(const VoiceUsageMetrics& metrics);

}  // namespace kestrane::audioagent
