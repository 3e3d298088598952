#pragma once

#include "kestrane/audioagent/AudioSessionSubsystem.hpp"
#include "kestrane/audioagent/PulseAudioConnection.hpp"
#include "kestrane/audioagent/PulseAudioStream.hpp"
#include "kestrane/audioagent/SinkLatencyHolder.hpp"
#include "kestrane/audioagent/SoundServerClaim.hpp"
#include "kestrane/audioagent/VirtualMicrophoneOwnership.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace kestrane::audioagent {

// The virtual microphone: a null sink of the sound server that the engine plays into, and a source
// remapped from the sink's monitor that other programs list and record from as a microphone (programs
// that hide monitors still list it). Each is created when absent and then removed again by the
// destructor; one made by the user under the same name, or left by a run that may live where its lock
// cannot be seen, is used as it is. Another run that lives and feeds them, or holds the server's claim
// (SoundServerClaim, taken before anything is looked at or made), is refused (VirtualMicrophoneInUse). The
// devices of a run that ended without removing them (a crash) are taken over as they stand, so the programs recording
// from them never leave them; other devices such runs left behind are removed (see VirtualMicrophoneOwnership), and the
// programs the server moves off them are moved onto this run's source as after an unload. While the layer lives, a sink
// or source of the virtual microphone that goes away is made again, so the microphone never silently disappears; the
// streams into the lost sink stop and report it as any device removal. The programs recording from the virtual
// microphone are reported to the session subsystem as they come and go. When the virtual microphone goes away under
// them, the sound server moves them to the default source, the user's real microphone: they are muted at once and moved
// back onto the virtual microphone once it is made again, so they hear the voice or silence, never the raw microphone.
// The sink is held at low latency, so the agent's stream into it runs
// steadily whether anyone records or not. A sound server that restarts gets the virtual microphone again
// once the connection is back.
// Another run of Kestrane that lives feeds the sound server's virtual microphone (two runs of one user with
// other runtime folders, say): were this run to use it as well, each call would hear both runs.
class VirtualMicrophoneInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sound server is there but does not make the virtual microphone: it loads no modules for its clients
// (--disallow-module-loading, a system-wide server), or lacks the null sink or the source remapping.
struct VirtualMicrophoneRefused : PulseAudioError {
    using PulseAudioError::PulseAudioError;
};

class VirtualAudioDevice {
public:
    static constexpr std::string_view sinkName = "kestrane_virtual_microphone";
    static constexpr std::string_view sourceName = "kestrane_virtual_microphone_source";
    // The source's name as users see it.
    static constexpr std::string_view displayName = "Kestrane Virtual Microphone";
    static constexpr std::string_view sinkDisplayName = "Kestrane Virtual Microphone Feed";

    // Without a sound server yet, the devices are made once it is up. Throws PulseAudioError when the
    // server is there and the devices can be neither found nor created, and VirtualMicrophoneInUse when
    // another run that lives feeds them.
    // `holdLatency`: what the sink is held at (SinkLatencyHolder), the latency of the streams played into it:
    // held lower, the server renders the sink that much more often for nothing.
    // `anotherRunFeedsIt`: called on the restorer thread, with the reason, when the server comes after the
    // start and another run that lives feeds its virtual microphone by then; this run then makes none.
    // `tookOverAVoice`: called when this run takes over the devices of an ended run that carried a voice on
    // them, in the constructor or, for a server that comes after the start, on the restorer thread, before
    // anything plays into them.
    VirtualAudioDevice(PulseAudioConnection& connection, AudioSessionSubsystem& sessions,
                       std::chrono::milliseconds holdLatency = PulseAudioStream::defaultLatency,
                       std::function<void(const std::string& reason)> anotherRunFeedsIt = {},
                       std::function<void()> tookOverAVoice = {});
    ~VirtualAudioDevice();

    VirtualAudioDevice(const VirtualAudioDevice&) = delete;
    VirtualAudioDevice& operator=(const VirtualAudioDevice&) = delete;

    // Whether this run removes the sink (one it made or took over) and the source at its end.
    bool createdSink() const { return createdSinkModule_.has_value(); }
    bool createdSource() const { return createdSourceModule_.has_value(); }
    std::uint32_t sinkIndex() const { return sinkIndex_.load(); }
    std::uint32_t sourceIndex() const { return sourceIndex_.load(); }
    const std::string& monitorSourceName() const { return monitorSourceName_; }
    // Whether this run took over the devices of an ended run that carried a voice on them.
    bool tookOverVoiceOfEndedRun() const { return tookOverVoice_.load(); }
    // Notes, for a run that takes over after a crash, whether the virtual microphone now carries a voice.
    void noteCarriesVoice(bool carries);

private:
    struct DeviceLookup;
    static constexpr int listingTimeoutMs = 2000;

    // Finds or creates the sink, its latency holder and the source; true when it created any. Throws
    // PulseAudioError.
    bool provideDevices();
    std::optional<DeviceLookup> findSink();
    std::optional<DeviceLookup> findSource();
    // A device whose module was loaded a moment ago, once the server lists it, or none after listingTimeoutMs.
    std::optional<DeviceLookup> awaitListed(std::optional<DeviceLookup> (VirtualAudioDevice::*find)());
    void removeCreatedDevices();
    // Takes this run's claim on the server before anything there is looked at or made; throws
    // VirtualMicrophoneInUse when another run holds it.
    void claimServer();
    // Takes over the virtual microphone's devices when an ended run left them.
    void adoptEndedRun();
    // Throws VirtualMicrophoneInUse when the sink is another run's and that run plays into it.
    void refuseAnotherLiveRunsDevices();
    void removeAbandonedDevices();
    // Connection lock held, before the sources go: mutes the programs recording from them and holds them.
    void holdRecordersOf(const std::set<std::uint32_t>& sources);
    // Makes again, on the restorer thread, what went away.
    void restoreLostDevices();
    // Starts a listing of the recording streams; its callbacks report the clients. Connection lock held.
    void refreshClients();
    // On the connection's thread, as the virtual microphone goes: mutes the programs recording from it.
    void holdRecorders();
    // Connection lock held, once the devices are back: moves the held programs back and unmutes them.
    void returnRecorders();

    PulseAudioConnection& connection_;
    AudioSessionSubsystem& sessions_;
    const std::chrono::milliseconds holdLatency_;
    const std::function<void(const std::string&)> anotherRunFeedsIt_;
    bool refused_ = false;  // restorer thread
    // Whether the devices have been found or made once: a server that comes after the start had none to lose.
    bool everProvided_ = false;
    std::shared_ptr<SoundServerClaim> claim_;  // held while the run lives on the server (restorer thread)
    VirtualMicrophoneOwner owner_;
    const std::function<void()> tookOverAVoice_;
    std::atomic<bool> tookOverVoice_{false};
    bool adoptedSinkToRestart_ = false;
    const std::string monitorSourceName_;
    std::optional<std::uint32_t> createdSinkModule_;
    std::optional<std::uint32_t> createdSourceModule_;
    std::atomic<std::uint32_t> sinkIndex_{0};
    std::atomic<std::uint32_t> monitorSourceIndex_{0};
    std::atomic<std::uint32_t> sourceIndex_{0};
    // The remapped source's module, whose own recording stream on the monitor is no client.
    std::atomic<std::uint32_t> sourceModule_{0};
    // False while the devices are being found or made: their indexes are not all known yet.
    std::atomic<bool> devicesReady_{false};
    std::unique_ptr<SinkLatencyHolder> latencyHolder_;
    int listenerToken_ = -1;

    struct Recorder {
        bool onMonitor = false;  // records from the sink's monitor rather than the source
        bool muted = false;      // by its user, before the agent held it
    };
    // Recording streams by their server index; used on the connection's thread or with its lock held.
    std::map<std::uint32_t, Recorder> recorders_;
    std::map<std::uint32_t, Recorder> heldRecorders_;

    std::mutex restoreMutex_;
    std::condition_variable restoreRequested_;
    bool devicesLost_ = false;
    bool serverRestarted_ = false;
    bool quitting_ = false;
    std::thread restorer_;
};

}  // namespace kestrane::audioagent
