/*
 * Measures how long a sound takes from a PulseAudio sink to a source, by playing a short click and
 * timing its arrival. Two threads work side by side, one writing silence or a click, the other
 * reading chunks. roundTrip() asks for a click through clickWanted_ and waits on changed_; play()
 * stamps sentAt_ and record() stamps arrivedAt_, both under mutex_. If a stream fails, its thread
 * ends and later calls run into their timeout.
 */
#include "kestrane/testing/ClickProbe.hpp"

#include <algorithm>
#include <cmath>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <stdexcept>
#include <vector>

namespace kestrane::testing {

namespace {

constexpr std::uint32_t rate = 48000;
constexpr std::size_t chunkFrames = 48;  // a millisecond: the probe's own time resolution
constexpr std::size_t clickFrames = 24;
constexpr float clickLevel = 0.9f;
// Resampling on the way smears the click's edges a little, never its middle.
constexpr float arrivalLevel = 0.3f;

// For example, 10 ms gives 48000 * 4 * 10 / 1000 = 1920 bytes.
std::uint32_t bytesFor(std::chrono::milliseconds duration) {
    return static_cast<std::uint32_t>(rate * sizeof(float) * duration.count() / 1000);
}

pa_simple* openStream(pa_stream_direction_t direction, const std::string& device, const pa_buffer_attr& buffering) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rate, 1};
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "click probe", direction, device.c_str(),
                      direction == PA_STREAM_PLAYBACK ? "clicks" : "arrivals", &format, nullptr, &buffering, &error);
    if (stream == nullptr) {
        throw std::runtime_error("ClickProbe: cannot open a stream on " + device + ": " + pa_strerror(error));
    }
    return stream;
}

}  // namespace

ClickProbe::ClickProbe(const std::string& sink, const std::string& source) {
    // In PulseAudio's buffer attributes all ones leaves a value to the server; only the playback
    // target length and the recording fragment size are set here.
    constexpr std::uint32_t byDefault = static_cast<std::uint32_t>(-1);
    const auto bufferLength = std::chrono::milliseconds(10);
    player_ =
        openStream(PA_STREAM_PLAYBACK, sink, {byDefault, bytesFor(bufferLength), byDefault, byDefault, byDefault});
    try {
        recorder_ = openStream(
            PA_STREAM_RECORD, source,
            {byDefault, byDefault, byDefault, byDefault, static_cast<std::uint32_t>(chunkFrames * sizeof(float))});
    } catch (...) {
        pa_simple_free(player_);
        throw;
    }
    // Both streams must be open before either thread starts to use them.
    playerThread_ = std::thread([this] { play(); });
    recorderThread_ = std::thread([this] { record(); });
}

ClickProbe::~ClickProbe() {
    quitting_ = true;
    // The streams may be freed only after the joins, as the threads use them until they see
    // quitting_.
    playerThread_.join();
    recorderThread_.join();
    pa_simple_free(recorder_);
    pa_simple_free(player_);
}

std::optional<std::chrono::duration<double>> ClickProbe::roundTrip(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Clearing the stamps before the request keeps an earlier call's result from ending this wait.
    // The stamps are shared, so calls must not overlap.
    sentAt_.reset();
    arrivedAt_.reset();
    clickWanted_ = true;
    if (!changed_.wait_for(lock, timeout, [this] { return arrivedAt_.has_value(); })) {
        // Withdraws a request that play() has not taken yet.
        clickWanted_ = false;
        return std::nullopt;
    }
    return *arrivedAt_ - *sentAt_;
}

void ClickProbe::play() {
    std::vector<float> silence(chunkFrames, 0.0f);
    std::vector<float> click(chunkFrames, 0.0f);
    std::fill_n(click.begin(), clickFrames, clickLevel);
    int error = 0;
    while (!quitting_) {
        const bool clicking = clickWanted_.exchange(false);
        const auto& chunk = clicking ? click : silence;
        if (pa_simple_write(player_, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
            return;
        }
        if (clicking) {
            // Handed over: it plays once the data queued before it has played.
            std::lock_guard lock(mutex_);
            sentAt_ = Clock::now();
        }
    }
}

void ClickProbe::record() {
    std::vector<float> chunk(chunkFrames);
    int error = 0;
    while (!quitting_) {
        if (pa_simple_read(recorder_, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
            return;
        }
        const auto readAt = Clock::now();
        std::lock_guard lock(mutex_);
        // Sound from before the click was sent is ignored, and so is all that follows its first
        // arrival; reading goes on, so the stream does not fill with old audio.
        if (!sentAt_ || arrivedAt_) {
            continue;
        }
        const auto loud =
            std::find_if(chunk.begin(), chunk.end(), [](float sample) { return std::fabs(sample) > arrivalLevel; });
        if (loud != chunk.end()) {
            // The chunk's last frame was recorded just before the read returned.
            const auto framesAfter = static_cast<double>(chunk.end() - loud);
            // If the first loud sample is at index 12, 36 frames run from it to the chunk's end,
            // so it arrived 36 / 48000 s = 0.75 ms before the read returned.
            arrivedAt_ =
                readAt - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(framesAfter / rate));
            changed_.notify_all();
        }
    }
}

}  // namespace kestrane::testing
