#pragma once

#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/PulseAudioConnection.hpp"
#include "kestrane/audioagent/SinkLatencyHolder.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::audioagent {

// The virtual microphone: a null sink of the sound server whose monitor source other programs record
// from. Created when absent (and then removed again by the destructor); one left by another instance,
// or made by the user under the same name, is used as it is. The programs recording from the monitor
// are reported to the session subsystem as they come and go. The sink is held at low latency while the
// layer lives, so the agent's stream into it runs steadily whether anyone records or not.
class VirtualAudioDevice {
public:
    static constexpr std::string_view sinkName = "kestrane_virtual_microphone";
    static constexpr std::string_view displayName = "Kestrane Virtual Microphone";

    // Throws PulseAudioError when the sink can be neither found nor created.
    VirtualAudioDevice(PulseAudioConnection& connection, AudioSessionSubsystem& sessions);
    ~VirtualAudioDevice();

    VirtualAudioDevice(const VirtualAudioDevice&) = delete;
    VirtualAudioDevice& operator=(const VirtualAudioDevice&) = delete;

    bool createdSink() const { return createdModule_.has_value(); }
    std::uint32_t sinkIndex() const { return sinkIndex_; }
    const std::string& monitorSourceName() const { return monitorSourceName_; }

private:
    struct SinkLookup;

    std::optional<SinkLookup> findSink();
    void removeCreatedSink();
    // Starts a listing of the recording streams; its callbacks report the clients. Connection lock held.
    void refreshClients();

    PulseAudioConnection& connection_;
    AudioSessionSubsystem& sessions_;
    std::optional<std::uint32_t> createdModule_;
    std::uint32_t sinkIndex_ = 0;
    std::uint32_t monitorSourceIndex_ = 0;
    std::string monitorSourceName_;
    int listenerToken_ = -1;
    std::unique_ptr<SinkLatencyHolder> latencyHolder_;
};

}  // namespace kestrane::audioagent
