#pragma once

#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/service/ActivityTimer.hpp"
#include "kestrane/audioagent/service/SessionMetricsRecords.hpp"

namespace kestrane::audioagent {

// Collects what one client did while it recorded from the virtual microphone.
class AudioSessionMetricsBuilder {
public:
    explicit AudioSessionMetricsBuilder(const AudioClientSession& session, SteadyNow now = steadyNowNs);

    void addSound(const std::string& name);
    void addVoice(const std::string& name);

    // At one instant, now; `global` is the virtual microphone's session the client belonged to.
    AudioSessionMetrics build(const GlobalAudioSession& global, const ActivityTimer& voiceChanger,
                              const ActivityTimer& hearMyself) const;

private:
    SteadyNow now_;
    AudioClientSession session_;
    NameSet voices_;
    NameSet sounds_;
};

}  // namespace kestrane::audioagent
