#pragma once

#include "kestrane/audioagent/PulseAudioConnection.hpp"

#include <cstdint>
#include <string>

struct pa_stream;

namespace kestrane::audioagent {

// Keeps a sink at low latency by playing silence into it with a latency request. A PulseAudio null
// sink that no client asks for low latency renders in blocks of up to two seconds: a stream started on it
// gets its first data only after a second or more (long enough for the stream watchdog to stop it), and
// then in bursts. The silence adds nothing to what the sink carries. The stream carries the owner property
// of the run that plays it (VirtualMicrophoneOwnership): while it plays, that run lives and feeds the sink.
class SinkLatencyHolder {
public:
    // Returns once the stream runs, the sink holding the latency from then on. Throws PulseAudioError when
    // the stream cannot be set up.
    SinkLatencyHolder(PulseAudioConnection& connection, const std::string& sinkName, const std::string& ownerToken,
                      std::uint32_t latencyMs);
    ~SinkLatencyHolder();

    SinkLatencyHolder(const SinkLatencyHolder&) = delete;
    SinkLatencyHolder& operator=(const SinkLatencyHolder&) = delete;

private:
    PulseAudioConnection& connection_;
    pa_stream* stream_ = nullptr;
};

}  // namespace kestrane::audioagent
