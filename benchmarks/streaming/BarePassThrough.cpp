/*
 * Copies captured sound from one PulseAudio source to several sinks on libpulse's own loop thread.
 * The constructor connects the context, then creates the playback streams before the record stream
 * whose read callback, pass(), feeds them. Streams are set up and released under the loop lock,
 * which callbacks also run under, while the atomic counters can be read without it.
 */
#include "BarePassThrough.hpp"

#include <algorithm>
#include <pulse/pulseaudio.h>
#include <stdexcept>

namespace kestrane::benchmarks {

namespace {

// All bits set tells the server to pick that buffer attribute itself.
constexpr std::uint32_t chosenByServer = static_cast<std::uint32_t>(-1);

void signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

}  // namespace

BarePassThrough::BarePassThrough(const std::string& source, const std::vector<std::string>& sinks, std::size_t channels,
                                 std::uint32_t sampleRate, std::size_t blockFrames, std::chrono::milliseconds latency) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, sampleRate, static_cast<std::uint8_t>(channels)};
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "bare pass-through");
    pa_context_set_state_callback(
        context_, [](pa_context*, void* loop) { signal(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
    // Held from before the loop starts, so no state change can be signalled between the check
    // below and the wait, which releases the lock while it sleeps.
    pa_threaded_mainloop_lock(loop_);
    bool ready = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                 pa_threaded_mainloop_start(loop_) >= 0;
    while (ready && pa_context_get_state(context_) != PA_CONTEXT_READY) {
        ready = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
        if (ready)
            pa_threaded_mainloop_wait(loop_);
    }
    if (ready) {
        const auto blockBytes = static_cast<std::uint32_t>(blockFrames * channels * sizeof(float));
        pa_buffer_attr recordAttributes{chosenByServer, chosenByServer, chosenByServer, chosenByServer, blockBytes};
        // At 40 ms, 48000 Hz and two channels the target is 0.04 * 48000 * 8 = 15360 bytes;
        // 256-frame blocks make the minimum request 2048 bytes.
        pa_buffer_attr playbackAttributes{
            chosenByServer, static_cast<std::uint32_t>(pa_usec_to_bytes(latency.count() * PA_USEC_PER_MSEC, &format)),
            chosenByServer, blockBytes, chosenByServer};
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        for (const auto& sink : sinks) {
            pa_stream* playback = pa_stream_new(context_, "bare playback", &format, nullptr);
            // Stored before connecting, so close() releases it even when the connection fails.
            playbacks_.push_back(playback);
            pa_stream_set_underflow_callback(
                playback,
                [](pa_stream*, void* self) {
                    static_cast<BarePassThrough*>(self)->underruns_.fetch_add(1, std::memory_order_relaxed);
                },
                this);
            ready = ready && pa_stream_connect_playback(playback, sink.c_str(), &playbackAttributes, flags, nullptr,
                                                        nullptr) >= 0;
        }
        record_ = pa_stream_new(context_, "bare capture", &format, nullptr);
        pa_stream_set_read_callback(record_, pass, this);
        ready = ready && pa_stream_connect_record(record_, source.c_str(), &recordAttributes, flags) >= 0;
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!ready) {
        // The destructor does not run when the constructor throws, so the cleanup has to be called
        // here.
        close();
        throw std::runtime_error("BarePassThrough: cannot connect " + source + " to its sinks");
    }
}

BarePassThrough::~BarePassThrough() { close(); }

void BarePassThrough::close() {
    pa_threaded_mainloop_lock(loop_);
    if (record_ != nullptr) {
        pa_stream_set_read_callback(record_, nullptr, nullptr);
        pa_stream_disconnect(record_);
        pa_stream_unref(record_);
        record_ = nullptr;
    }
    for (pa_stream* playback : playbacks_) {
        pa_stream_set_underflow_callback(playback, nullptr, nullptr);
        pa_stream_disconnect(playback);
        pa_stream_unref(playback);
    }
    playbacks_.clear();
    pa_context_disconnect(context_);
    // Stopping waits for the loop thread, which needs the lock to finish, so the lock is released
    // first.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
}

void BarePassThrough::pass(pa_stream* record, std::size_t, void* self) {
    auto& passThrough = *static_cast<BarePassThrough*>(self);
    const std::size_t frameBytes = pa_frame_size(pa_stream_get_sample_spec(record));
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(record, &data, &bytes) == 0 && bytes > 0) {
        for (pa_stream* playback : passThrough.playbacks_) {
            if (data == nullptr) {
                break;  // a hole in the capture: nothing to pass on
            }
            const std::size_t room =
                pa_stream_get_state(playback) == PA_STREAM_READY ? pa_stream_writable_size(playback) : 0;
            // Whole frames only: with 8-byte frames, 2048 bytes captured and room for 1001, 1000
            // are written and 131 frames count as dropped. A stream not yet ready has room 0, so
            // it loses the whole fragment.
            const std::size_t written = std::min(bytes, room - room % frameBytes);
            if (written > 0) {
                // Without a free callback libpulse copies the data, so the fragment may be dropped
                // below.
                pa_stream_write(playback, data, written, nullptr, 0, PA_SEEK_RELATIVE);
            }
            passThrough.droppedFrames_.fetch_add((bytes - written) / frameBytes, std::memory_order_relaxed);
        }
        // Needed for a hole too: until it is dropped, peek returns the same fragment again.
        pa_stream_drop(record);
    }
}

}  // namespace kestrane::benchmarks
