/*
 * Runs a main stream from the input device to the virtual microphone and a monitor stream for
 * listening, both on one StreamPipeline, and starts them again after a disconnection or a stall.
 * Sound server events and watchdogs only queue a StopRequest. One thread, stopper_, carries the
 * requests out, retries starts and reports xruns. mutex_ guards the streaming state,
 * requestsMutex_ the queue and the retry time; where both are held, mutex_ is taken first. The
 * listener is called with mutex_ held.
 */
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"

#include "kestrane/audioagent/StreamCallbackSupport.hpp"
#include "kestrane/audioagent/StreamPipeline.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane::audioagent {

// One run of the two streams. openStreams puts it into streaming_ only after both have started, so
// a non-null streaming_ means a complete run.
struct AudioPlaybackEngine::Streaming {
    StreamDevices devices;
    // Tells this run from earlier ones, so that a late watchdog request can't stop its successor.
    std::uint64_t generation = 0;
    std::unique_ptr<StreamPipeline> pipeline;
    // Destroyed before the pipeline their callbacks use.
    std::unique_ptr<PulseAudioStream> mainStream;
    std::unique_ptr<PulseAudioStream> monitorStream;

    void stop() {
        for (auto* stream : {mainStream.get(), monitorStream.get()}) {
            if (stream != nullptr) {
                stream->stop();
            }
        }
    }

    StreamXruns xruns() const {
        StreamXruns total;
        for (auto* stream : {mainStream.get(), monitorStream.get()}) {
            if (stream != nullptr) {
                total += stream->xruns();
            }
        }
        return total;
    }
};

namespace {

constexpr const char* playbackLogTag = "AudioPlaybackEngine";
constexpr const char* watchdogTag = "AudioStreamWatchdog";
// The listener hears of new xruns at about this pace, while the log gets at most one line per
// xrunLogInterval.
constexpr auto xrunCheckPeriod = std::chrono::seconds(1);
constexpr auto xrunLogInterval = std::chrono::seconds(30);

const char* reasonText(StreamFinishedReason reason) {
    switch (reason) {
        case StreamFinishedReason::StoppedOnRequest: return "on request";
        case StreamFinishedReason::DeviceDisconnected: return "a device went away";
        case StreamFinishedReason::WatchdogTriggered: return "a stream stopped calling back";
    }
    return "unknown";
}

// A device as the log names it: the name StartAudioStreaming takes, and what the user sees.
std::string named(const AudioDevice& device) { return fmt::format("{} (\"{}\")", device.uniqueDeviceId, device.name); }

// The input device's channels the engine processes: one or two.
std::size_t engineChannelsOf(const AudioDevice& input) { return std::clamp<std::size_t>(input.inputChannels, 1, 2); }

Result<AudioDevice> pick(const std::vector<AudioDevice>& devices, std::int32_t id, AudioDeviceType type,
                         const char* role) {
    // The type is checked as well as the id, so an output's id given for the input is refused.
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AudioDevice& device) { return device.id == id && device.type == type; });
    if (found == devices.end()) {
        return Error(ErrorCode::DeviceOrStreamFailure,
                     fmt::format("Can't find the {} audio device: id={}, error={}", role, id,
                                 type == AudioDeviceType::Input ? "no such input device" : "no such output device"));
    }
    return *found;
}

void markRemoved(StreamDevices& devices, std::int32_t removedDeviceId) {
    // Goes through all three roles without stopping at a match, because one output device can be
    // both virtual microphone and monitor.
    for (auto* device : {&devices.input, &devices.virtualMicrophone, &devices.monitor}) {
        if (device->id == removedDeviceId) {
            device->active = false;
        }
    }
}

bool uses(const StreamDevices& devices, std::int32_t deviceId) {
    return devices.input.id == deviceId || devices.virtualMicrophone.id == deviceId || devices.monitor.id == deviceId;
}

// The device of this role now present under the same sound server name (its id may have changed).
std::optional<AudioDevice> present(const std::vector<AudioDevice>& devices, const AudioDevice& wanted) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioDevice& device) {
        return device.uniqueDeviceId == wanted.uniqueDeviceId && device.type == wanted.type;
    });
    return found == devices.end() ? std::nullopt : std::optional<AudioDevice>(*found);
}

}  // namespace

AudioPlaybackEngine::AudioPlaybackEngine(PulseAudioConnection& connection, IAudioBlockProcessor& processor,
                                         Config config)
    : connection_(connection), processor_(processor), config_(config), enumerator_(connection) {
    // Started in the constructor's body, when the members it uses exist, and before the event
    // listener that gives it work.
    stopper_ = std::thread([this] { serveStopRequests(); });
    eventListener_ = connection_.addEventListener([this](const SoundServerEvent& event) {
        // Devices that come, and a sound server that is back, may bring back the devices of stopped streams.
        const bool device = event.facility == SoundServerEvent::Facility::Source ||
                            event.facility == SoundServerEvent::Facility::Sink ||
                            event.facility == SoundServerEvent::Facility::Server;
        if (event.kind == SoundServerEvent::Kind::New && device) {
            // The last field marks a request to resume. carryOut then only tries to start again
            // and ignores the reason.
            postStop({std::nullopt, StreamFinishedReason::DeviceDisconnected, std::nullopt, true});
            return;
        }
        if (event.kind != SoundServerEvent::Kind::Remove) {
            return;
        }
        if (event.facility == SoundServerEvent::Facility::Server) {
            // With neither a generation nor a device id, the request applies to whatever run is
            // active when it is carried out.
            postStop({std::nullopt, StreamFinishedReason::DeviceDisconnected, std::nullopt});
        } else if (event.facility == SoundServerEvent::Facility::Source) {
            // The id is computed just as the enumerator does it, so it can be compared with the
            // ids kept in StreamDevices.
            postStop({std::nullopt, StreamFinishedReason::DeviceDisconnected,
                      audioDeviceId(AudioDeviceType::Input, event.index)});
        } else if (event.facility == SoundServerEvent::Facility::Sink) {
            postStop({std::nullopt, StreamFinishedReason::DeviceDisconnected,
                      audioDeviceId(AudioDeviceType::Output, event.index)});
        }
    });
}

// The order matters. Without the event listener no new events are queued; the thread is then
// joined, without holding mutex_, which it may need to finish its current work. Streams are
// stopped last, when nothing can resume them any more. Requests still queued are dropped.
AudioPlaybackEngine::~AudioPlaybackEngine() {
    connection_.removeEventListener(eventListener_);
    {
        std::lock_guard lock(requestsMutex_);
        quitting_ = true;
    }
    requestArrived_.notify_all();
    stopper_.join();
    stopStreaming();
}

void AudioPlaybackEngine::setListener(IAudioPlaybackListener* listener) {
    // Calls to the listener are made under the same mutex, so once this returns on another thread,
    // no call to the previous listener is still running.
    std::lock_guard lock(mutex_);
    listener_ = listener;
}

bool AudioPlaybackEngine::isStreaming() const {
    std::lock_guard lock(mutex_);
    return streaming_ != nullptr;
}

StreamXruns AudioPlaybackEngine::xruns() const {
    std::lock_guard lock(mutex_);
    return xrunsLocked();
}

StreamXruns AudioPlaybackEngine::xrunsLocked() const {
    // Adds the ended runs to the current one, so a restart doesn't set the total back: 4 underruns
    // from earlier runs and 3 from this one give 7.
    StreamXruns total = finishedXruns_;
    if (streaming_) {
        total += streaming_->xruns();
    }
    return total;
}

// Ends the current run before looking for the new devices, so a failed start leaves nothing
// streaming and nothing to resume. A failure goes both to the listener and to the caller.
Result<void> AudioPlaybackEngine::startStreaming(std::int32_t inputDeviceId, std::int32_t virtualDeviceId,
                                                 std::int32_t monitorDeviceId) {
    std::lock_guard lock(mutex_);
    stopLocked(StreamFinishedReason::StoppedOnRequest, std::nullopt);
    // A retry may still be scheduled from an earlier run. With both the resumable devices and the
    // pending choice gone, it finds nothing to start.
    resumable_.reset();
    pendingChoice_ = nullptr;
    retries_ = 0;
    auto devices = findDevices(inputDeviceId, virtualDeviceId, monitorDeviceId);
    if (!devices) {
        spdlog::error("[{}] {}", playbackLogTag, devices.error().description);
        if (listener_ != nullptr) {
            listener_->onStreamingFailed(devices.error(), std::nullopt);
        }
        return devices.error();
    }
    auto opened = openStreams(devices.value());
    if (!opened) {
        spdlog::error("[{}] {}", playbackLogTag, opened.error().description);
        if (listener_ != nullptr) {
            listener_->onStreamingFailed(opened.error(), devices.value());
        }
        return opened;
    }
    spdlog::info("[{}] Streaming from {} to {}, monitor on {}", playbackLogTag, named(devices.value().input),
                 named(devices.value().virtualMicrophone), named(devices.value().monitor));
    if (listener_ != nullptr) {
        listener_->onStreamingStarted(devices.value());
    }
    return {};
}

// Resolves the three ids against a single listing. A sound server error becomes a Result here, and
// the first missing role is the one reported.
Result<StreamDevices> AudioPlaybackEngine::findDevices(std::int32_t inputDeviceId, std::int32_t virtualDeviceId,
                                                       std::int32_t monitorDeviceId) {
    std::vector<AudioDevice> devices;
    try {
        devices = enumerator_.devices();
    } catch (const PulseAudioError& error) {
        return Error(ErrorCode::DeviceOrStreamFailure, fmt::format("Can't list the audio devices: {}", error.what()));
    }
    auto input = pick(devices, inputDeviceId, AudioDeviceType::Input, "input");
    if (!input) {
        return input.error();
    }
    auto virtualMicrophone = pick(devices, virtualDeviceId, AudioDeviceType::Output, "virtual");
    if (!virtualMicrophone) {
        return virtualMicrophone.error();
    }
    auto monitor = pick(devices, monitorDeviceId, AudioDeviceType::Output, "monitor");
    if (!monitor) {
        return monitor.error();
    }
    return StreamDevices{input.value(), virtualMicrophone.value(), monitor.value()};
}

// Needs mutex_ held and no current run. On failure streaming_ stays empty and the error is
// returned; telling the listener is left to the caller.
Result<void> AudioPlaybackEngine::openStreams(const StreamDevices& devices) {
    // The input sets the rate for everything: with a 48000 Hz input, the engine and both streams
    // run at 48000 Hz, whatever the outputs' own rates.
    const std::uint32_t engineRate = devices.input.defaultSampleRate;
    if (const int code = processor_.setSampleRate(engineRate); code != 0) {
        return Error(ErrorCode::DeviceOrStreamFailure,
                     fmt::format("Can't set the engine's sample rate={}, error_code={}", engineRate, code));
    }
    // An input with 6 channels gives 2 here, and one that reports 0 gives 1.
    const std::size_t channels = engineChannelsOf(devices.input);
    auto streaming = std::make_unique<Streaming>();
    streaming->devices = devices;
    // Counted up even when the start fails later, so no two attempts share a number.
    streaming->generation = ++generation_;
    streaming->pipeline = std::make_unique<StreamPipeline>(processor_, callbackLog_, channels, config_.framesPerBuffer);
    // The callbacks keep this reference. It stays valid when the Streaming object changes hands,
    // because the pipeline itself lives on the heap and doesn't move.
    StreamPipeline& pipeline = *streaming->pipeline;

    // Said when the stop is made, not when it is asked for: a stream's thread held up in a callback keeps
    // the connection's lock, and the stop waits for it.
    const auto watchdogReaction = [this, generation = streaming->generation](const char* message) {
        return [this, generation, message](std::int64_t) {
            // Only queues the stop, because it would otherwise be made from within the stream's
            // own watchdog call. The message is kept as a bare pointer, so it has to be a string
            // literal or live as long.
            postStop({generation, StreamFinishedReason::WatchdogTriggered, std::nullopt, false, message});
        };
    };
    std::vector<PulseAudioStream::Opening> openings;
    openings.push_back({{"main", StreamEndpoint{devices.input.uniqueDeviceId, static_cast<int>(channels)},
                         StreamEndpoint{devices.virtualMicrophone.uniqueDeviceId, static_cast<int>(channels)},
                         engineRate, config_.framesPerBuffer, config_.mainWatchdog, config_.latency},
                        [&pipeline, channels](const float* const* input, float* const* output, std::size_t frames) {
                            inputToVADAudioStreamCallback(pipeline, input, output, channels, frames);
                        },
                        watchdogReaction("Stopping main audio stream due to watchdog was triggered")});
    // The monitor stream carries the engine's rate, and the sound server converts it to the headphones' rate
    // as it does for any client, with the resampler its user chose. Converting here cost the agent about a
    // third of its CPU while streaming.
    openings.push_back(
        {{"monitor", std::nullopt, StreamEndpoint{devices.monitor.uniqueDeviceId, static_cast<int>(channels)},
          engineRate, config_.framesPerBuffer, config_.monitorWatchdog, config_.latency},
         [&pipeline, channels, hearMyself = config_.hearMyself](const float* const*, float* const* output,
                                                                std::size_t frames) {
             // The queue is read either way, so the voice comes back without what waited meanwhile.
             pipeline.playMonitorBlock(output, channels, frames);
             // A null hearMyself leaves the voice audible. The flag is read in every callback, so
             // it takes effect without reopening the stream; relaxed order is enough, as no other
             // data depends on it.
             if (hearMyself != nullptr && !hearMyself->load(std::memory_order_relaxed))
                 fillChannelBuffers(output, channels, frames, 0.0f);
         },
         watchdogReaction("Stopping monitor audio stream due to watchdog was triggered")});
    // Side by side: on a busy machine each of the sound server's answers waits for its turn on a processor,
    // and the streams' answers one after another had kept the call silent for seconds after a restart.
    auto opened = PulseAudioStream::open(connection_, std::move(openings));
    if (!opened) {
        return opened.error();
    }
    // Position 0 is the main stream and 1 the monitor because the openings were pushed in that
    // order.
    streaming->mainStream = std::move(opened.value()[0]);
    streaming->monitorStream = std::move(opened.value()[1]);
    if (auto started = PulseAudioStream::start({streaming->mainStream.get(), streaming->monitorStream.get()});
        !started) {
        // One of the two may already be running when the other fails, so both are stopped before
        // they are destroyed.
        streaming->stop();
        return started;
    }
    streaming_ = std::move(streaming);
    startedAt_ = std::chrono::steady_clock::now();
    return {};
}

// Keeps a function that chooses the devices instead of the devices themselves, since there may be
// none to list yet. The function is called later, on the stopper thread with mutex_ held, at each
// attempt until one succeeds or another call replaces or clears it.
void AudioPlaybackEngine::startStreamingWhenConnected(DeviceChoice choose) {
    std::lock_guard lock(mutex_);
    stopLocked(StreamFinishedReason::StoppedOnRequest, std::nullopt);
    resumable_.reset();
    pendingChoice_ = std::move(choose);
    retries_ = 0;
    // The server may have come between the caller's look and now: its event then found nothing to start.
    scheduleRetryLocked();
}

void AudioPlaybackEngine::stopStreaming() {
    std::lock_guard lock(mutex_);
    // Forgets what could be started again, so that neither a device event nor a retry already
    // scheduled undoes the stop.
    pendingChoice_ = nullptr;
    resumable_.reset();
    retries_ = 0;
    stopLocked(StreamFinishedReason::StoppedOnRequest, std::nullopt);
}

// Needs mutex_ held, and does nothing without a run. Any reason but a request also keeps the
// devices and schedules a restart.
void AudioPlaybackEngine::stopLocked(StreamFinishedReason reason, std::optional<std::int32_t> removedDeviceId) {
    if (!streaming_) {
        return;
    }
    streaming_->stop();
    // Read after the stop and before the streams are destroyed, so that the run's last xruns are
    // counted too.
    finishedXruns_ += streaming_->xruns();
    StreamDevices devices = streaming_->devices;
    streaming_.reset();
    if (reason != StreamFinishedReason::StoppedOnRequest) {
        // Copied before the flags below change: the inactive marks are for the listener only, not
        // for the restart.
        resumable_ = devices;
        // A run that lasted long enough starts the delays afresh. After a shorter one they go on
        // growing, so streams that fail soon after each start are tried less and less often.
        if (std::chrono::steady_clock::now() - startedAt_ >= healthyRun) {
            retries_ = 0;
        }
        scheduleRetryLocked();
    }
    if (reason == StreamFinishedReason::DeviceDisconnected) {
        if (removedDeviceId) {
            markRemoved(devices, *removedDeviceId);
        } else {
            for (auto* device : {&devices.input, &devices.virtualMicrophone, &devices.monitor}) {
                device->active = false;  // the sound server itself went away
            }
        }
    }
    spdlog::log(reason == StreamFinishedReason::StoppedOnRequest ? spdlog::level::info : spdlog::level::warn,
                "[{}] Streaming stopped, reason={} ({}){}", playbackLogTag, static_cast<int>(reason),
                reasonText(reason),
                reason == StreamFinishedReason::StoppedOnRequest ? "" : "; it starts again by itself");
    if (listener_ != nullptr) {
        listener_->onStreamingStopped(reason, devices);
    }
}

// Takes only requestsMutex_, which the stopper thread releases while it works. A stream or event
// thread therefore doesn't wait here for a stop in progress.
void AudioPlaybackEngine::postStop(StopRequest request) {
    {
        std::lock_guard lock(requestsMutex_);
        requests_.push_back(request);
    }
    requestArrived_.notify_one();
}

// Sleeps until the next xrun check, a due retry or a request. The lock is released around each
// piece of work, so quitting_ is looked at again after every relock.
void AudioPlaybackEngine::serveStopRequests() {
    using Clock = std::chrono::steady_clock;
    auto nextXrunCheck = Clock::now() + xrunCheckPeriod;
    std::unique_lock lock(requestsMutex_);
    while (!quitting_) {
        const auto wakeAt = retryAt_ ? std::min(nextXrunCheck, *retryAt_) : nextXrunCheck;
        requestArrived_.wait_until(lock, wakeAt, [this, wakeAt] {
            // Ends the wait when a retry is set for sooner than planned: sleeping for 800 ms more,
            // the thread wakes for one due in 200 ms and works out a new wakeAt. The comparison
            // must stay strict, or a wait for the retry itself would return at once and the loop
            // would spin.
            return quitting_ || !requests_.empty() || (retryAt_ && *retryAt_ < wakeAt);
        });
        const auto now = Clock::now();
        if (!quitting_ && now >= nextXrunCheck) {
            // Counted from now, not from the missed time, so a long stop isn't followed by a burst
            // of checks.
            nextXrunCheck = now + xrunCheckPeriod;
            lock.unlock();
            reportXruns();
            lock.lock();
        }
        if (!quitting_ && retryAt_ && now >= *retryAt_) {
            // Cleared before the attempt, because scheduleRetryLocked leaves a time already set
            // alone and the next retry would be lost.
            retryAt_.reset();
            lock.unlock();
            retry();
            lock.lock();
        }
        while (!quitting_ && !requests_.empty()) {
            // Copied and removed while locked, since postStop may add to the queue during
            // carryOut.
            const StopRequest request = requests_.front();
            requests_.pop_front();
            lock.unlock();
            carryOut(request);
            lock.lock();
        }
    }
}

void AudioPlaybackEngine::carryOut(const StopRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.resume) {
        resumeLocked();
        return;
    }
    if (!streaming_) {
        return;
    }
    // A watchdog's request from run 3 is ignored once run 4 streams. A removed device counts only
    // if it fills one of the three roles, and a request naming neither always counts.
    const bool concernsTheseStreams =
        request.generation ? *request.generation == streaming_->generation
                           : !request.removedDeviceId || uses(streaming_->devices, *request.removedDeviceId);
    if (concernsTheseStreams) {
        if (request.watchdogMessage != nullptr) {
            spdlog::warn("[{}] {}", watchdogTag, request.watchdogMessage);
        }
        stopLocked(request.reason, request.removedDeviceId);
    }
}

// Needs mutex_ held. Called for device events and for retries alike, so finding nothing to do is
// normal. Each early return keeps resumable_ and pendingChoice_ for the next attempt.
void AudioPlaybackEngine::resumeLocked() {
    if (streaming_ || (!resumable_ && !pendingChoice_)) {
        return;
    }
    std::vector<AudioDevice> devices;
    try {
        devices = enumerator_.devices();
    } catch (const PulseAudioError&) {
        return;  // the sound server is not back yet
    }
    const auto returned = devicesToResume(devices);
    if (!returned) {
        return;
    }
    if (auto opened = openStreams(*returned); !opened) {
        // Retries that fail alike say so once.
        spdlog::log(retries_ <= 1 ? spdlog::level::warn : spdlog::level::debug,
                    "[{}] The devices are there, but streaming does not start {}yet: {}", playbackLogTag,
                    resumable_ ? "again " : "", opened.error().description);
        return;
    }
    spdlog::info("[{}] Streaming {}from {} to {}, monitor on {}", playbackLogTag,
                 resumable_ ? "again " : "now that the sound server is there, ", named(returned->input),
                 named(returned->virtualMicrophone), named(returned->monitor));
    // Cleared only now that the streams run. retries_ is kept, since stopLocked decides by the
    // length of the run whether to reset it.
    resumable_.reset();
    pendingChoice_ = nullptr;
    if (listener_ != nullptr) {
        listener_->onStreamingStarted(*returned);
    }
}

// Devices of an interrupted run take precedence over a pending choice. The caller makes sure that
// one of the two is set, as pendingChoice_ is called unchecked.
std::optional<StreamDevices> AudioPlaybackEngine::devicesToResume(const std::vector<AudioDevice>& devices) const {
    if (!resumable_) {
        // An error from the choice is dropped and just means not yet.
        auto chosen = pendingChoice_(devices);
        return chosen ? std::optional<StreamDevices>(chosen.value()) : std::nullopt;
    }
    auto input = present(devices, resumable_->input);
    auto virtualMicrophone = present(devices, resumable_->virtualMicrophone);
    auto monitor = present(devices, resumable_->monitor);
    // A partial return isn't enough: streaming waits until all three are listed again.
    if (!input || !virtualMicrophone || !monitor) {
        return std::nullopt;
    }
    return StreamDevices{*input, *virtualMicrophone, *monitor};
}

void AudioPlaybackEngine::scheduleRetryLocked() {
    {
        std::lock_guard lock(requestsMutex_);
        // One retry is pending at a time, and a call that finds one doesn't count towards the
        // delay.
        if (retryAt_) {
            return;
        }
        // Doubles with each retry: retryFirst at 0, 8 times that at 3, and 256 times from 8 on,
        // but at most retryLongest. The inner limit also keeps the shift within an int.
        const auto delay = std::min<std::chrono::milliseconds>(retryFirst * (1 << std::min(retries_, 8)), retryLongest);
        retryAt_ = std::chrono::steady_clock::now() + delay;
    }
    ++retries_;
    requestArrived_.notify_one();
}

void AudioPlaybackEngine::retry() {
    std::lock_guard lock(mutex_);
    resumeLocked();
    // Keeps the chain of retries going until streaming starts or there is nothing left to start.
    if (!streaming_ && (resumable_ || pendingChoice_)) {
        scheduleRetryLocked();
    }
}

void AudioPlaybackEngine::reportXruns() {
    std::lock_guard lock(mutex_);
    const StreamXruns total = xrunsLocked();
    // Drift corrections alone cause neither a call nor a log line; they are only passed along in
    // the totals.
    if (total.underruns != reportedXruns_.underruns || total.overruns != reportedXruns_.overruns) {
        reportedXruns_ = total;
        if (listener_ != nullptr) {
            listener_->onStreamXruns(total);
        }
    }
    // A machine that keeps missing deadlines would fill the log: one line per interval says how many.
    const auto now = std::chrono::steady_clock::now();
    const bool grew = total.underruns != loggedXruns_.underruns || total.overruns != loggedXruns_.overruns;
    // loggedXruns_ moves only when a line is written, so nothing is lost in between: with 10
    // underruns logged, 12 after 5 seconds stays silent, and 15 after 30 seconds is reported as 5.
    if (grew && now - lastXrunLog_ >= xrunLogInterval) {
        spdlog::warn(
            "[{}] Audio stream xruns since the last report: underruns={}, overruns={}, drift_corrections={} "
            "(in all: underruns={}, overruns={})",
            playbackLogTag, total.underruns - loggedXruns_.underruns, total.overruns - loggedXruns_.overruns,
            total.driftCorrections - loggedXruns_.driftCorrections, total.underruns, total.overruns);
        loggedXruns_ = total;
        lastXrunLog_ = now;
    }
}

}  // namespace kestrane::audioagent
