#pragma once

#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/service/ActivityTimer.hpp"
#include "kestrane/audioagent/service/SessionMetricsRecords.hpp"

#include <functional>
#include <optional>

namespace kestrane::audioagent {

// Which voice a usage record reports: the one just replaced, or the one in use (the last record).
enum class VoiceUsageIndex { Previous = 0, Current = 1 };

// Follows the voice in use and the one before it, with the applications recording meanwhile.
class VoiceUsageMetricsBuilder {
public:
    // The AI node's overrun and dropout time stamps, as the processing engine reports them.
    using XrunSource = std::function<Result<AiNodeXruns>()>;

    explicit VoiceUsageMetricsBuilder(XrunSource xruns, SteadyNow now = steadyNowNs);

    // A new id makes the current voice the previous one; the same id changes nothing.
    void setCurrentVoice(const std::string& voiceId, const std::string& voiceName);
    std::string previousVoiceId() const { return previousId_; }
    std::string currentVoiceId() const { return currentId_; }
    std::string currentVoiceName() const { return currentName_; }

    void addApplication(const std::string& name);
    void clearApplications();

    // Times the record from the start of the voice it reports.
    VoiceUsageMetrics build(const std::optional<GlobalAudioSession>& global, VoiceUsageIndex index,
                            const ActivityTimer& voiceChanger, const ActivityTimer& hearMyself) const;

private:
    XrunSource xruns_;
    SteadyNow now_;
    std::int64_t currentStartNs_;
    std::int64_t previousStartNs_;
    NameSet applications_;
    std::string previousId_;
    std::string currentId_;
    std::string previousName_;
    std::string currentName_;
};

}  // namespace kestrane::audioagent
