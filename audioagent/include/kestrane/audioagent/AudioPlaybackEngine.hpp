#pragma once

#include "kestrane/audioagent/AudioDevice.hpp"
#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/audioagent/AudioStreamWatchdog.hpp"
#include "kestrane/audioagent/AudioThreadLog.hpp"
#include "kestrane/audioagent/Error.hpp"
#include "kestrane/audioagent/IAudioBlockProcessor.hpp"
#include "kestrane/audioagent/IAudioPlaybackListener.hpp"
#include "kestrane/audioagent/PulseAudioConnection.hpp"
#include "kestrane/audioagent/PulseAudioStream.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrane::audioagent {

class StreamPipeline;

// The two streams: the input device through the processor to the virtual microphone, and the processed
// voice on the monitor device ("hear myself"). The streams stop on request, when one of their devices
// or the sound server goes away, and when a stream's watchdog finds it silent; the last two are carried
// out on a thread of the engine's own, never on the thread that noticed them. Streams that stopped
// without a request start again by themselves: at once when devices of the same names come back, and
// otherwise on retries spaced further apart each time (up to retryLongest), so a stall or a device that
// is slow to come back never ends streaming for good. The same thread reports the streams' xruns when
// their counts grow.
class AudioPlaybackEngine {
public:
    struct Config {
        StreamWatchdogConfig mainWatchdog;
        StreamWatchdogConfig monitorWatchdog;
        std::size_t framesPerBuffer = 256;
        std::chrono::milliseconds latency = PulseAudioStream::defaultLatency;
        // Hear myself: the monitor plays the voice while this is set, silence while it is clear; without
        // one the monitor always plays. Read by the monitor's callback, so it outlives the engine.
        const std::atomic<bool>* hearMyself = nullptr;
    };

    // The first retry after an unrequested stop; each further one waits twice as long, up to the longest.
    static constexpr std::chrono::milliseconds retryFirst{250};
    static constexpr std::chrono::milliseconds retryLongest{5000};
    // Streams that ran this long before stopping again start over from the first retry delay.
    static constexpr std::chrono::seconds healthyRun{10};

    AudioPlaybackEngine(PulseAudioConnection& connection, IAudioBlockProcessor& processor, Config config);
    ~AudioPlaybackEngine();  // stops streaming

    AudioPlaybackEngine(const AudioPlaybackEngine&) = delete;
    AudioPlaybackEngine& operator=(const AudioPlaybackEngine&) = delete;

    // Called with the engine's lock held: the listener must not call back into the engine.
    void setListener(IAudioPlaybackListener* listener);

    // Stops running streams, then starts the pair on the devices of these ids at the input device's rate.
    Result<void> startStreaming(std::int32_t inputDeviceId, std::int32_t virtualDeviceId, std::int32_t monitorDeviceId);
    // Picks the devices to stream from those the sound server has; an Error while they are not all there.
    using DeviceChoice = std::function<Result<StreamDevices>(const std::vector<AudioDevice>& devices)>;
    // Before the sound server is there: streams what `choose` picks once the server and those devices are,
    // as streams that stopped with a lost server start again. A start or stop on request replaces it.
    void startStreamingWhenConnected(DeviceChoice choose);
    // Reports reason StoppedOnRequest when streams were running.
    void stopStreaming();
    bool isStreaming() const;
    // The xruns of every stream since the engine was made.
    StreamXruns xruns() const;

private:
    struct Streaming;
    struct StopRequest {
        std::optional<std::uint64_t> generation;  // a watchdog's request concerns only its own streams
        StreamFinishedReason reason;
        std::optional<std::int32_t> removedDeviceId;  // none with no generation: the sound server went away
        bool resume = false;                          // not a stop: a device came, streams may start again
        const char* watchdogMessage = nullptr;        // a watchdog's stop: what the log says as it is made
    };

    Result<StreamDevices> findDevices(std::int32_t inputDeviceId, std::int32_t virtualDeviceId,
                                      std::int32_t monitorDeviceId);
    Result<void> openStreams(const StreamDevices& devices);
    void stopLocked(StreamFinishedReason reason, std::optional<std::int32_t> removedDeviceId);
    void postStop(StopRequest request);
    void serveStopRequests();
    void carryOut(const StopRequest& request);
    void resumeLocked();
    // The devices to start again with, once all are there.
    std::optional<StreamDevices> devicesToResume(const std::vector<AudioDevice>& devices) const;
    // With the engine's lock held: the next retry of resumable streams, each one later than the last.
    void scheduleRetryLocked();
    void retry();
    StreamXruns xrunsLocked() const;
    void reportXruns();

    PulseAudioConnection& connection_;
    IAudioBlockProcessor& processor_;
    const Config config_;
    AudioDeviceEnumerator enumerator_;
    AudioThreadLog callbackLog_;

    mutable std::mutex mutex_;
    IAudioPlaybackListener* listener_ = nullptr;
    std::unique_ptr<Streaming> streaming_;
    std::uint64_t generation_ = 0;
    std::optional<StreamDevices> resumable_;  // the devices of streams that stopped without a request
    DeviceChoice pendingChoice_;              // what to stream once connected, when nothing streamed yet
    int retries_ = 0;                         // since the streams last ran for a healthy run
    std::chrono::steady_clock::time_point startedAt_;
    StreamXruns finishedXruns_;  // of streams that have ended
    StreamXruns reportedXruns_;
    StreamXruns loggedXruns_;
    std::chrono::steady_clock::time_point lastXrunLog_;

    std::mutex requestsMutex_;
    std::condition_variable requestArrived_;
    std::deque<StopRequest> requests_;
    std::optional<std::chrono::steady_clock::time_point> retryAt_;
    bool quitting_ = false;
    std::thread stopper_;
    int eventListener_ = -1;
};

}  // namespace kestrane::audioagent
