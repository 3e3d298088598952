#include "kestrane/audioagent/PulseAudioStream.hpp"

#include "kestrane/audioagent/RealtimeScheduling.hpp"
#include "kestrane/audioagent/StreamCallbackSupport.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

namespace kestrane::audioagent {

namespace {

constexpr std::uint32_t chosenByServer = static_cast<std::uint32_t>(-1);

pa_sample_spec formatOf(std::uint32_t rate, std::size_t channels) {
    return {PA_SAMPLE_FLOAT32NE, rate, static_cast<std::uint8_t>(channels)};
}

void interleave(const std::vector<float*>& channels, std::size_t frames, float* destination) {
    const std::size_t count = channels.size();
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t channel = 0; channel < count; ++channel) {
            destination[frame * count + channel] = channels[channel][frame];
        }
    }
}

std::int64_t steadyNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PulseAudioStream::PulseAudioStream(PulseAudioConnection& connection, Config config, BlockCallback callback,
                                   AudioStreamWatchdog::Reaction watchdogReaction)
    : connection_(connection),
      config_(std::move(config)),
      callback_(std::move(callback)),
      inputChannels_(config_.input ? static_cast<std::size_t>(config_.input->channels) : 0),
      outputChannels_(static_cast<std::size_t>(config_.output.channels)),
      blockFrames_(config_.framesPerBuffer),
      heartbeat_(steadyNowMs()),
      // A device the server has suspended delivers and asks for nothing: that is no stall.
      watchdog_(heartbeat_, config_.watchdog,
                [this, reaction = std::move(watchdogReaction)](std::int64_t elapsedMs) {
                    if (suspended_.load()) {
                        heartbeat_.store(steadyNowMs());
                    } else if (!serverHeardLately()) {
                        // One stop per run: the stream is stopped by whoever hears of it, and a thread
                        // held up in a callback keeps the heartbeat old until then.
                        watchdog_.stop();
                        if (reaction) {
                            reaction(elapsedMs);
                        }
                    }
                }),
      inputBlock_(inputChannels_, std::vector<float>(blockFrames_)),
      outputBlock_(outputChannels_, std::vector<float>(blockFrames_)),
      inputPointers_(channelPointers(inputBlock_)),
      outputPointers_(channelPointers(outputBlock_)),
      interleaved_(outputChannels_ * blockFrames_) {}

Result<std::vector<std::unique_ptr<PulseAudioStream>>> PulseAudioStream::open(PulseAudioConnection& connection,
                                                                              std::vector<Opening> openings) {
    const auto usable = [](int channels) { return channels >= 1 && channels <= 2; };
    std::vector<std::unique_ptr<PulseAudioStream>> streams;
    for (auto& opening : openings) {
        const Config& config = opening.config;
        if (!usable(config.output.channels) || (config.input && !usable(config.input->channels)) ||
            config.framesPerBuffer == 0) {
            return Error(ErrorCode::StreamTransportFailure,
                         fmt::format("Can't open the {} audio stream: one or two channels and a block size are needed",
                                     config.name));
        }
        streams.emplace_back(new PulseAudioStream(connection, std::move(opening.config), std::move(opening.callback),
                                                  std::move(opening.watchdogReaction)));
    }
    std::optional<Error> failure;
    if (streams.empty()) {
        return streams;
    }
    {
        PulseAudioConnection::Lock lock(connection);
        const auto failed = [&](const PulseAudioStream& stream, const char* why) {
            const std::string text = fmt::format("Can't open the {} audio stream", stream.config_.name);
            return why != nullptr ? Error(ErrorCode::StreamTransportFailure, fmt::format("{}: {}", text, why))
                                  : *formatPulseError(pa_context_errno(connection.context()), text);
        };
        if (!connection.isConnected()) {
            failure = failed(*streams.front(), "the sound server is not connected");
        } else {
            std::optional<std::string> refusal;
            connection.runOnConnectionThread([&refusal] { refusal = requestRealtimeScheduling(); });
            if (refusal) {
                logRealtimeRefusalOnce(*refusal);
            }
        }
        for (auto& stream : streams) {
            if (!failure && !stream->requestConnection()) {
                failure = failed(*stream, nullptr);
            }
        }
        while (!failure) {
            bool ready = true;
            for (auto& stream : streams) {
                const Connecting state = stream->connecting();
                if (state == Connecting::Failed && !failure) {
                    failure = failed(*stream, nullptr);
                }
                ready = ready && state == Connecting::Ready;
            }
            if (ready || failure) {
                break;
            }
            connection.wait();
        }
    }
    // Streams are closed without the connection's lock held, as they take it themselves.
    if (failure) {
        return *failure;
    }
    for (auto& stream : streams) {
        stream->setUpBacklog();
    }
    return streams;
}

bool PulseAudioStream::requestConnection() {
    playback_ = connectStream(false);
    if (playback_ != nullptr && config_.input) {
        record_ = connectStream(true);
    }
    return playback_ != nullptr && (!config_.input || record_ != nullptr);
}

PulseAudioStream::Connecting PulseAudioStream::connecting() const {
    bool ready = true;
    for (pa_stream* stream : {playback_, record_}) {
        if (stream == nullptr) {
            continue;
        }
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (!PA_STREAM_IS_GOOD(state)) {
            return Connecting::Failed;
        }
        ready = ready && state == PA_STREAM_READY;
    }
    return ready ? Connecting::Ready : Connecting::Waiting;
}

void PulseAudioStream::setUpBacklog() {
    if (!config_.input) {
        return;
    }
    PulseAudioConnection::Lock lock(connection_);
    const pa_buffer_attr& buffer = *pa_stream_get_buffer_attr(playback_);
    const std::size_t frameBytes = outputChannels_ * sizeof(float);
    backlog_ = std::make_unique<PlaybackBacklog>(outputChannels_, blockFrames_, buffer.tlength / frameBytes,
                                                 buffer.prebuf / frameBytes);
    limitCaptureBacklog(buffer.tlength / frameBytes);
    pa_stream_set_buffer_attr_callback(playback_, onBufferChanged, this);
}

// Capture waiting beyond the playback buffer and two blocks means this thread was held up.
void PulseAudioStream::limitCaptureBacklog(std::size_t serverTargetFrames) {
    captureBacklogLimitBytes_ = (serverTargetFrames + 2 * blockFrames_) * inputChannels_ * sizeof(float);
}

// PipeWire enlarges a stream's buffer for good once its graph runs at a longer cycle than the stream asked
// for (a machine set to a long quantum, or a stream that starts before the graph has taken up its
// latency): the requests that follow are measured from the new target. Read with the old one, every
// request looked like a server about to run dry, and nearly every block got a repeat: a buzz at the
// block rate instead of the voice, for as long as the streams ran.
void PulseAudioStream::onBufferChanged(pa_stream* stream, void* self) {
    auto& owner = *static_cast<PulseAudioStream*>(self);
    const pa_buffer_attr& buffer = *pa_stream_get_buffer_attr(stream);
    const std::size_t frameBytes = owner.outputChannels_ * sizeof(float);
    owner.backlog_->serverBufferChanged(buffer.tlength / frameBytes, buffer.prebuf / frameBytes);
    owner.limitCaptureBacklog(buffer.tlength / frameBytes);
}

pa_stream* PulseAudioStream::connectStream(bool record) {
    const std::size_t channels = record ? inputChannels_ : outputChannels_;
    const pa_sample_spec format = formatOf(config_.sampleRate, channels);
    const std::string name = fmt::format("Kestrane {} {}", config_.name, record ? "capture" : "playback");
    pa_stream* stream = pa_stream_new(connection_.context(), name.c_str(), &format, nullptr);
    if (stream == nullptr) {
        return nullptr;
    }
    const auto blockBytes = static_cast<std::uint32_t>(blockFrames_ * channels * sizeof(float));
    const auto latencyBytes = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(config_.latency.count()) * PA_USEC_PER_MSEC, &format));
    pa_buffer_attr attributes{chosenByServer, chosenByServer, chosenByServer, chosenByServer, chosenByServer};
    if (record) {
        attributes.fragsize = blockBytes;
    } else {
        attributes.tlength = std::max(latencyBytes, 2 * blockBytes);
        attributes.minreq = blockBytes;
    }
    pa_stream_set_state_callback(stream, onStateChanged, this);
    pa_stream_set_suspended_callback(stream, onSuspended, this);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
    int connected = 0;
    if (record) {
        pa_stream_set_read_callback(stream, onReadable, this);
        connected = pa_stream_connect_record(stream, config_.input->deviceName.c_str(), &attributes, flags);
    } else {
        pa_stream_set_write_callback(stream, onWritable, this);
        pa_stream_set_underflow_callback(stream, onUnderflow, this);
        pa_stream_set_overflow_callback(stream, onOverflow, this);
        connected =
            pa_stream_connect_playback(stream, config_.output.deviceName.c_str(), &attributes, flags, nullptr, nullptr);
    }
    if (connected < 0) {
        pa_stream_unref(stream);
        return nullptr;
    }
    return stream;
}

PulseAudioStream::~PulseAudioStream() {
    wakeWaiters();
    PulseAudioConnection::Lock lock(connection_);
    running_.store(false);  // a reaction running meanwhile asks nothing of the streams closed here
    freeProbe();
    if (timingRequest_ != nullptr) {
        pa_operation_cancel(timingRequest_);
        pa_operation_unref(timingRequest_);
    }
    for (pa_stream* stream : {record_, playback_}) {
        if (stream != nullptr) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream, nullptr, nullptr);
            pa_stream_set_overflow_callback(stream, nullptr, nullptr);
            pa_stream_set_suspended_callback(stream, nullptr, nullptr);
            pa_stream_set_buffer_attr_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }
}

std::vector<pa_operation*> PulseAudioStream::requestCorked(bool corked) {
    std::vector<pa_operation*> requests;
    for (pa_stream* stream : {playback_, record_}) {
        if (stream != nullptr) {
            requests.push_back(pa_stream_cork(stream, corked ? 1 : 0, nullptr, nullptr));
        }
    }
    return requests;
}

Result<void> PulseAudioStream::setCorked(bool corked) {
    PulseAudioConnection::Lock lock(connection_);
    try {
        for (pa_operation* request : requestCorked(corked)) {
            connection_.await(request);
        }
    } catch (const PulseAudioError& error) {
        return Error(
            ErrorCode::StreamTransportFailure,
            fmt::format("Can't {} the {} audio stream: {}", corked ? "stop" : "start", config_.name, error.what()));
    }
    return {};
}

Result<void> PulseAudioStream::start(const std::vector<PulseAudioStream*>& streams) {
    if (streams.empty()) {
        return {};
    }
    PulseAudioConnection& connection = streams.front()->connection_;
    {
        PulseAudioConnection::Lock lock(connection);
        std::vector<std::pair<PulseAudioStream*, pa_operation*>> requests;
        for (auto* stream : streams) {
            for (pa_operation* request : stream->requestCorked(false)) {
                requests.emplace_back(stream, request);
            }
        }
        std::optional<Error> failure;
        for (const auto& [stream, request] : requests) {
            if (failure) {
                if (request != nullptr) {
                    pa_operation_unref(request);
                }
                continue;
            }
            try {
                connection.await(request);
            } catch (const PulseAudioError& error) {
                failure = Error(ErrorCode::StreamTransportFailure,
                                fmt::format("Can't start the {} audio stream: {}", stream->config_.name, error.what()));
            }
        }
        if (failure) {
            return *failure;
        }
        for (auto* stream : streams) {
            stream->running_.store(true);
            stream->armProbe();
            if (!stream->config_.input) {
                // A device that has rendered far ahead (an idle null sink renders up to two seconds at once)
                // asks for nothing until it has played that through: its latency tells how long.
                stream->timingRequest_ = pa_stream_update_timing_info(stream->playback_, onTimingInfo, stream);
            }
        }
    }
    for (auto* stream : streams) {
        stream->watchdog_.start();
    }
    return {};
}

// A stream that is slow but alive is not a stopped stream. Its audio may come late on a starved machine (a
// PipeWire graph beside other clients on one busy core held the capture back for over half a second while
// it went on answering), and stopping and reopening the streams then only added a silence of its own: new
// streams on such a server took a second to open, and came late in turn. So while a running stream's audio is late
// by a check period, its thread asks the server for the stream's timing, once per period; the watchdog
// leaves a silent stream alone while the server has been heard from within its threshold. A server that stopped
// answering, or this thread held up (in its own callback, say), still stops the stream.
void PulseAudioStream::armProbe() {
    const auto periodUs = static_cast<pa_usec_t>(std::max<std::int64_t>(config_.watchdog.checkPeriodMs, 1)) * 1000;
    const pa_usec_t at = pa_rtclock_now() + periodUs;
    if (probeTimer_ != nullptr) {
        pa_context_rttime_restart(connection_.context(), probeTimer_, at);
        return;
    }
    probeTimer_ = pa_context_rttime_new(
        connection_.context(), at,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            static_cast<PulseAudioStream*>(self)->probeIfLate();
        },
        this);
}

void PulseAudioStream::probeIfLate() {
    if (!running_.load()) {
        return;
    }
    const bool late = steadyNowMs() - heartbeat_.load() > config_.watchdog.checkPeriodMs;
    if (late && probe_ == nullptr) {
        probe_ = pa_stream_update_timing_info(record_ != nullptr ? record_ : playback_, onProbeAnswered, this);
    }
    armProbe();
}

void PulseAudioStream::onProbeAnswered(pa_stream*, int success, void* self) {
    auto& owner = *static_cast<PulseAudioStream*>(self);
    pa_operation_unref(owner.probe_);
    owner.probe_ = nullptr;
    if (success != 0) {
        owner.heardFromServer();
    }
}

// The streams of one connection share its thread and the server: one whose own audio stays away while the
// server goes on sending its neighbour's is slow, not stopped. On PipeWire beside other clients on one busy
// core, with a voice slower than its audio, the capture kept coming while the monitor's audio and the answers
// to its questions stayed away for over the threshold, and the monitor's watchdog stopped the streams eleven
// times in a minute; each start then took seconds there, which the call heard as silence.
bool PulseAudioStream::serverHeardLately() const {
    return steadyNowMs() - connection_.serverHeardMs().load() <= config_.watchdog.silenceThresholdMs;
}

void PulseAudioStream::heardFromServer() { connection_.serverHeardMs().store(steadyNowMs()); }

void PulseAudioStream::freeProbe() {
    if (probeTimer_ != nullptr) {
        connection_.mainLoopApi()->time_free(probeTimer_);
        probeTimer_ = nullptr;
    }
    if (probe_ != nullptr) {
        pa_operation_cancel(probe_);
        pa_operation_unref(probe_);
        probe_ = nullptr;
    }
}

void PulseAudioStream::onTimingInfo(pa_stream* stream, int success, void* self) {
    auto& owner = *static_cast<PulseAudioStream*>(self);
    pa_operation_unref(owner.timingRequest_);
    owner.timingRequest_ = nullptr;
    const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing == nullptr) {
        return;
    }
    const auto renderedUntilUs = steadyNowUs() + static_cast<std::int64_t>(timing->sink_usec);
    owner.movedUntilUs_ = std::max(owner.movedUntilUs_, renderedUntilUs);
    owner.heartbeat_.store(std::max(owner.heartbeat_.load(), owner.movedUntilUs_ / 1000));
}

void PulseAudioStream::stop() {
    wakeWaiters();
    running_.store(false);
    {
        PulseAudioConnection::Lock lock(connection_);
        freeProbe();
    }
    // A server that went away has stopped the stream already.
    (void)setCorked(true);
}

StreamXruns PulseAudioStream::xruns() const {
    return {underruns_.load(std::memory_order_relaxed),
            overruns_.load(std::memory_order_relaxed) + burstCuts_.load(std::memory_order_relaxed),
            driftCorrections_.load(std::memory_order_relaxed)};
}

void PulseAudioStream::onStateChanged(pa_stream*, void* self) {
    static_cast<PulseAudioStream*>(self)->connection_.wakeWaiters();
}

void PulseAudioStream::onReadable(pa_stream*, std::size_t, void* self) {
    auto& stream = *static_cast<PulseAudioStream*>(self);
    stream.heardFromServer();
    stream.captureReady();
}

void PulseAudioStream::onWritable(pa_stream*, std::size_t, void* self) {
    auto& stream = *static_cast<PulseAudioStream*>(self);
    stream.heardFromServer();
    if (stream.config_.input) {
        if (!stream.leaveRequestForCapture()) {
            stream.pumpPlayback();
        }
    } else {
        stream.renderPlayback();
    }
}

void PulseAudioStream::onUnderflow(pa_stream*, void* self) {
    auto& stream = *static_cast<PulseAudioStream*>(self);
    stream.underruns_.fetch_add(1, std::memory_order_relaxed);
    if (stream.backlog_) {
        stream.backlog_->serverRanDry();
    }
}

void PulseAudioStream::onOverflow(pa_stream*, void* self) {
    static_cast<PulseAudioStream*>(self)->overruns_.fetch_add(1, std::memory_order_relaxed);
}

void PulseAudioStream::onSuspended(pa_stream* stream, void* self) {
    auto& owner = *static_cast<PulseAudioStream*>(self);
    owner.suspended_.store(pa_stream_is_suspended(stream) == 1);
    owner.heartbeat_.store(steadyNowMs());
}

void PulseAudioStream::beat(std::size_t bytes, std::size_t channels) {
    const auto nowUs = steadyNowUs();
    const std::size_t frames = bytes == static_cast<std::size_t>(-1) ? 0 : bytes / (channels * sizeof(float));
    // How far the audio moved so far reaches: the device comes again once it has gone through it.
    movedUntilUs_ = std::max(movedUntilUs_, nowUs) + framesUs(frames);
    heartbeat_.exchange(std::max(nowUs, movedUntilUs_ - framesUs(blockFrames_)) / 1000);
}

void PulseAudioStream::captureReady() {
    requestLeftForCapture_ = false;
    const std::size_t readable = pa_stream_readable_size(record_);
    beat(readable, inputChannels_);
    const std::size_t frames =
        readable == static_cast<std::size_t>(-1) ? 0 : readable / (inputChannels_ * sizeof(float));
    if (discarding_) {
        discardCaptured();
        lagUs_ -= framesUs(frames);
        discarding_ = lagUs_ > 0;
        pumpPlayback();
        return;
    }
    const std::int64_t startedUs = steadyNowUs();
    cutCaptureBacklog();
    const std::size_t frameBytes = inputChannels_ * sizeof(float);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(record_, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        if (data != nullptr) {
            consumeCaptured(static_cast<const float*>(data), bytes / frameBytes);
        }
        pa_stream_drop(record_);
    }
    countLag(startedUs, frames);
    pumpPlayback();
}

// A voice slower than its audio (a heavy voice on a starved core) can never take all of it, and what it does
// not take must not pile up. PulseAudio hands a client its audio through a ring buffer in shared memory, and
// libpulse reads that buffer until it finds it empty, calling back for each piece, before its main loop turns
// again: such a voice never let it be empty, and the thread stayed in its callbacks for as long as the voice
// was slow. Nothing else on the connection ran meanwhile (not the monitor, not the watchdog's questions to the
// server, not another thread's request, which waits for the connection's lock: a stop, a device listing),
// and the monitor's watchdog asked every check period for a stop that could not be made. On PipeWire the
// capture waited in the connection instead, later and later. So the stream keeps count of how far its
// callbacks have fallen behind the audio they took (the time they took beyond the audio's length, never
// below none): once that is more than the playback buffer holds, the capture that comes is discarded until
// as much audio as the lag has gone by, as a held-up thread's backlog is cut. A thread that was only held up
// outside its callbacks falls behind by nothing; one held up inside one, by at most twice the playback buffer.
void PulseAudioStream::countLag(std::int64_t startedUs, std::size_t frames) {
    const auto allowedUs = std::chrono::duration_cast<std::chrono::microseconds>(config_.latency).count();
    lagUs_ = std::clamp<std::int64_t>(lagUs_ + (steadyNowUs() - startedUs) - framesUs(frames), 0, 2 * allowedUs);
    if (lagUs_ > allowedUs) {
        discarding_ = true;
        overruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

std::int64_t PulseAudioStream::framesUs(std::size_t frames) const {
    return static_cast<std::int64_t>(frames * 1'000'000 / config_.sampleRate);
}

void PulseAudioStream::discardCaptured() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(record_, &data, &bytes) >= 0 && bytes > 0) {
        pa_stream_drop(record_);
    }
}

// Capture piles up in the server while this thread is held up; played late, it would stay as latency.
// Only the newest part is kept. A source that delivers in large chunks (a virtual source, a device at a
// long latency) hands over more than the limit in one fragment: that fragment's newest part is kept, or
// such a source would never be heard at all.
void PulseAudioStream::cutCaptureBacklog() {
    const std::size_t readable = pa_stream_readable_size(record_);
    if (readable == static_cast<std::size_t>(-1) || readable <= captureBacklogLimitBytes_) {
        return;
    }
    const std::size_t frameBytes = inputChannels_ * sizeof(float);
    std::size_t surplus = readable - captureBacklogLimitBytes_;
    surplus -= surplus % frameBytes;
    overruns_.fetch_add(1, std::memory_order_relaxed);
    while (surplus > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(record_, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        if (bytes <= surplus) {
            surplus -= bytes;
        } else {
            if (data != nullptr) {
                consumeCaptured(reinterpret_cast<const float*>(static_cast<const char*>(data) + surplus),
                                (bytes - surplus) / frameBytes);
            }
            surplus = 0;
        }
        pa_stream_drop(record_);
    }
}

void PulseAudioStream::consumeCaptured(const float* interleaved, std::size_t frames) {
    while (frames > 0) {
        const std::size_t taken = std::min(frames, blockFrames_ - inputFill_);
        for (std::size_t frame = 0; frame < taken; ++frame) {
            for (std::size_t channel = 0; channel < inputChannels_; ++channel) {
                inputBlock_[channel][inputFill_ + frame] = interleaved[frame * inputChannels_ + channel];
            }
        }
        interleaved += taken * inputChannels_;
        frames -= taken;
        inputFill_ += taken;
        if (inputFill_ == blockFrames_) {
            processInputBlock();
            inputFill_ = 0;
        }
    }
}

void PulseAudioStream::processInputBlock() {
    callback_(inputPointers_.data(), outputPointers_.data(), blockFrames_);
    interleave(outputPointers_, blockFrames_, interleaved_.data());
    backlog_->push(interleaved_.data(), blockFrames_);
}

void PulseAudioStream::pumpPlayback() {
    if (!backlog_) {
        return;  // the server asks before the stream is set up
    }
    const std::size_t frameBytes = outputChannels_ * sizeof(float);
    std::size_t bytes = pa_stream_writable_size(playback_);
    if (bytes == static_cast<std::size_t>(-1) || bytes < frameBytes) {
        return;
    }
    bytes -= bytes % frameBytes;
    void* data = nullptr;
    if (pa_stream_begin_write(playback_, &data, &bytes) < 0 || data == nullptr) {
        return;
    }
    const std::size_t given = backlog_->pull(static_cast<float*>(data), bytes / frameBytes);
    if (given == 0) {
        pa_stream_cancel_write(playback_);
    } else {
        pa_stream_write(playback_, data, given * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }
    const auto& corrections = backlog_->counters();
    driftCorrections_.store(corrections.drops + corrections.inserts, std::memory_order_relaxed);
    burstCuts_.store(corrections.burstCuts, std::memory_order_relaxed);
}

// The server asks for its playback in the same cycle as it sends the capture, mostly just before it. Answered
// with the part of a block the backlog kept, each block went to the server in two messages (that part, then
// the rest as the capture came), each a wake-up of the server: on PipeWire the agent's streams sent half as
// many audio messages again as a client that writes its playback as its capture comes. A request the backlog
// can leave is answered by the next capture; one that comes again before any capture did (a capture side
// that stopped) is answered at once. Only while the capture comes in whole blocks (PipeWire hands it over a
// cycle at a time): a capture that comes in smaller pieces (PulseAudio's) would answer the request with the
// same part of a block, only later.
bool PulseAudioStream::leaveRequestForCapture() {
    if (!backlog_ || requestLeftForCapture_ || inputFill_ != 0) {  // the last capture left part of a block
        return false;
    }
    const std::size_t writable = pa_stream_writable_size(playback_);
    if (writable == static_cast<std::size_t>(-1)) {
        return false;
    }
    requestLeftForCapture_ = backlog_->leaveForCapture(writable / (outputChannels_ * sizeof(float)));
    return requestLeftForCapture_;
}

void PulseAudioStream::renderPlayback() {
    beat(pa_stream_writable_size(playback_), outputChannels_);
    const std::size_t blockBytes = blockFrames_ * outputChannels_ * sizeof(float);
    while (pa_stream_writable_size(playback_) >= blockBytes) {
        void* data = nullptr;
        std::size_t bytes = blockBytes;
        if (pa_stream_begin_write(playback_, &data, &bytes) < 0 || data == nullptr) {
            return;
        }
        if (bytes < blockBytes) {
            pa_stream_cancel_write(playback_);
            return;
        }
        callback_(nullptr, outputPointers_.data(), blockFrames_);
        interleave(outputPointers_, blockFrames_, static_cast<float*>(data));
        pa_stream_write(playback_, data, blockBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }
}

}  // namespace kestrane::audioagent
