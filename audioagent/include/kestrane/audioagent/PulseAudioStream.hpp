#pragma once

#include "kestrane/audioagent/AudioStreamWatchdog.hpp"
#include "kestrane/audioagent/Error.hpp"
#include "kestrane/audioagent/PlaybackBacklog.hpp"
#include "kestrane/audioagent/PulseAudioConnection.hpp"
#include "kestrane/audioagent/StreamXruns.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_stream;
struct pa_operation;
struct pa_time_event;

namespace kestrane::audioagent {

// One side of a stream: a sound server device (its unique id) and the channels used on it.
struct StreamEndpoint {
    std::string deviceName;
    int channels = 1;
};

// A stream of 32-bit float blocks on the sound server's devices through libpulse: with an input, a record
// stream whose blocks the callback turns into the output's; without, the callback fills each block the
// playback device asks for. The streams run on the thread of the connection they are opened on, which
// asks for real-time scheduling: one thread serves every stream and the device events, so a block costs
// one wake-up, not one per stream. The server keeps its buffers small (the latency setting), and the
// stream is never moved to another device. A watchdog notices when the callback stops arriving and no
// stream of the connection hears from the server any more (not while the server has suspended the device,
// nor while a device that works in large blocks, such as an idle null sink or a virtual source, goes through
// the block it has just delivered or taken).
class PulseAudioStream {
public:
    // Runs on the stream's thread for every block; must not allocate, lock or wait. A side the stream
    // does not have is null.
    using BlockCallback = std::function<void(const float* const* input, float* const* output, std::size_t frames)>;

    static constexpr std::chrono::milliseconds defaultLatency{40};

    struct Config {
        std::string name;  // for error texts: "main", "monitor"
        std::optional<StreamEndpoint> input;
        StreamEndpoint output;
        std::uint32_t sampleRate = 48000;
        std::size_t framesPerBuffer = 256;
        StreamWatchdogConfig watchdog;
        // What the server buffers for the playback side (at least two blocks); the record side hands over
        // every block.
        std::chrono::milliseconds latency = defaultLatency;
    };

    struct Opening {
        Config config;
        BlockCallback callback;
        AudioStreamWatchdog::Reaction watchdogReaction;
    };

    // Opens the streams side by side, in the given order: their requests go out together, so the server
    // answers them all in about one round trip rather than one after another (on a busy machine each answer
    // waits for the server's turn on a processor). A sound server that cannot be reached or a stream it
    // refuses gives code 18; then none is open.
    static Result<std::vector<std::unique_ptr<PulseAudioStream>>> open(PulseAudioConnection& connection,
                                                                       std::vector<Opening> openings);
    ~PulseAudioStream();

    PulseAudioStream(const PulseAudioStream&) = delete;
    PulseAudioStream& operator=(const PulseAudioStream&) = delete;

    // Starts the server's side of streams of one connection side by side, as `open` opens them, then their
    // watchdogs.
    static Result<void> start(const std::vector<PulseAudioStream*>& streams);
    // Stops the watchdog, then the server's side (waits for a callback that runs). Not from the
    // watchdog's reaction.
    void stop();
    // Stops the watchdog without waiting for it.
    void wakeWaiters() { watchdog_.stop(); }
    bool isActive() const { return running_.load(); }
    StreamXruns xruns() const;

private:
    PulseAudioStream(PulseAudioConnection& connection, Config config, BlockCallback callback,
                     AudioStreamWatchdog::Reaction watchdogReaction);
    enum class Connecting { Waiting, Ready, Failed };

    // With the connection's lock: asks the server for the stream's sides; connecting() says when they are up.
    bool requestConnection();
    Connecting connecting() const;
    // Once the sides are up: what the server granted sizes the playback backlog.
    void setUpBacklog();
    void limitCaptureBacklog(std::size_t serverTargetFrames);
    pa_stream* connectStream(bool record);
    // With the connection's lock: the requests that cork or uncork the stream's sides, null where one failed.
    std::vector<pa_operation*> requestCorked(bool corked);
    Result<void> setCorked(bool corked);

    static void onStateChanged(pa_stream* stream, void* self);
    static void onReadable(pa_stream* stream, std::size_t bytes, void* self);
    static void onWritable(pa_stream* stream, std::size_t bytes, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onOverflow(pa_stream* stream, void* self);
    static void onSuspended(pa_stream* stream, void* self);
    static void onTimingInfo(pa_stream* stream, int success, void* self);
    static void onBufferChanged(pa_stream* stream, void* self);
    // With the connection's lock: (re)arms the timer that asks the server after a stream's silent period.
    void armProbe();
    void probeIfLate();
    void freeProbe();
    static void onProbeAnswered(pa_stream* stream, int success, void* self);
    // Whether a stream of this connection heard from the server within the watchdog's threshold.
    bool serverHeardLately() const;
    void heardFromServer();

    // Stamps the heartbeat at a wake-up that moved `bytes` of `channels` channels: a device that moved
    // more than a block at once next comes when it has gone through them.
    void beat(std::size_t bytes, std::size_t channels);
    void captureReady();
    // After a callback that began at `startedUs` and took `frames` of capture: how far the callbacks fell behind.
    void countLag(std::int64_t startedUs, std::size_t frames);
    std::int64_t framesUs(std::size_t frames) const;
    void discardCaptured();
    void cutCaptureBacklog();
    void consumeCaptured(const float* interleaved, std::size_t frames);
    void processInputBlock();
    void pumpPlayback();
    bool leaveRequestForCapture();
    void renderPlayback();

    PulseAudioConnection& connection_;
    const Config config_;
    const BlockCallback callback_;
    const std::size_t inputChannels_;
    const std::size_t outputChannels_;
    const std::size_t blockFrames_;
    std::atomic<std::int64_t> heartbeat_;
    std::int64_t movedUntilUs_ = 0;          // steady clock: where the audio moved so far reaches (stream's thread)
    pa_operation* timingRequest_ = nullptr;  // with the connection's lock
    pa_time_event* probeTimer_ = nullptr;    // with the connection's lock
    pa_operation* probe_ = nullptr;          // with the connection's lock
    std::atomic<bool> suspended_{false};
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> overruns_{0};
    std::atomic<std::uint64_t> driftCorrections_{0};
    std::atomic<std::uint64_t> burstCuts_{0};
    AudioStreamWatchdog watchdog_;

    // The stream thread's own.
    std::vector<std::vector<float>> inputBlock_;
    std::vector<std::vector<float>> outputBlock_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
    std::vector<float> interleaved_;
    std::size_t inputFill_ = 0;
    std::size_t captureBacklogLimitBytes_ = 0;
    std::int64_t lagUs_ = 0;  // how far the callbacks fell behind the capture they took
    bool discarding_ = false;
    bool requestLeftForCapture_ = false;
    std::unique_ptr<PlaybackBacklog> backlog_;  // with an input only

    pa_stream* record_ = nullptr;
    pa_stream* playback_ = nullptr;
};

}  // namespace kestrane::audioagent
