#pragma once

#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/service/ActivityTimer.hpp"
#include "kestrane/audioagent/service/SessionMetricsRecords.hpp"

namespace kestrane::audioagent {

// Collects what happened during the virtual microphone's global session (from the first client that
// records until the last stops).
class GlobalAudioSessionMetricsBuilder {
public:
    explicit GlobalAudioSessionMetricsBuilder(SteadyNow now = steadyNowNs) : now_(std::move(now)) {}

    void addApplication(const std::string& name);
    void addSound(const std::string& name);
    void addVoice(const std::string& name);

    // At one instant, now.
    GlobalAudioSessionMetrics build(const GlobalAudioSession& global, const ActivityTimer& voiceChanger,
                                    const ActivityTimer& hearMyself) const;

private:
    SteadyNow now_;
    NameSet applications_;
    NameSet voices_;
    NameSet sounds_;
};

}  // namespace kestrane::audioagent
