/*
 * Keeps a silent playback stream open on a sink so that the sink holds the latency this stream
 * asks for. The constructor connects and waits until the stream runs or fails, the write callback
 * then feeds zeros on request, and the destructor ends the stream. The connection is held by
 * reference and must outlive the holder.
 */
#include "kestrane/audioagent/SinkLatencyHolder.hpp"

#include "kestrane/audioagent/VirtualMicrophoneOwnership.hpp"

#include <cstring>
#include <pulse/pulseaudio.h>

namespace kestrane::audioagent {

namespace {

constexpr pa_sample_spec silenceFormat{PA_SAMPLE_FLOAT32LE, 48000, 1};

void writeSilence(pa_stream* stream, std::size_t bytes, void*) {
    void* data = nullptr;
    // bytes goes in as the requested size and comes back as the size of the buffer granted, so
    // both the fill and the write must use the updated value.
    if (pa_stream_begin_write(stream, &data, &bytes) == 0 && data != nullptr) {
        std::memset(data, 0, bytes);
        pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
    }
}

}  // namespace

SinkLatencyHolder::SinkLatencyHolder(PulseAudioConnection& connection, const std::string& sinkName,
                                     const std::string& ownerToken, std::uint32_t latencyMs)
    : connection_(connection) {
    PulseAudioConnection::Lock lock(connection_);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, std::string(virtualMicrophoneOwnerProperty).c_str(), ownerToken.c_str());
    stream_ = pa_stream_new_with_proplist(connection_.context(), "Kestrane latency holder", &silenceFormat, nullptr,
                                          properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr) {
        throw PulseAudioError("Can't create the latency holder stream: " + connection_.lastError());
    }
    pa_stream_set_write_callback(stream_, writeSilence, nullptr);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // The buffer target carries the latency request: 10 ms of mono 32-bit samples at 48000 Hz is
    // 480 frames, so 1920 bytes. The fields set to -1 leave the choice to the server.
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(latencyMs * PA_USEC_PER_MSEC, &silenceFormat));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // Without this wake-up the wait below would not learn that the stream changed state.
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* connection) { static_cast<PulseAudioConnection*>(connection)->wakeWaiters(); },
        &connection_);
    bool connected = pa_stream_connect_playback(stream_, sinkName.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY,
                                                nullptr, nullptr) >= 0;
    // Once the stream runs, the sink has taken up its latency request.
    while (connected && pa_stream_get_state(stream_) != PA_STREAM_READY) {
        connected = PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
        if (connected) {
            connection_.wait();
        }
    }
    if (!connected) {
        // The error text is read before the cleanup calls can replace it. The stream is released
        // here because a constructor that throws gets no destructor call.
        const std::string error = connection_.lastError();
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        throw PulseAudioError("Can't connect the latency holder to " + sinkName + ": " + error);
    }
}

SinkLatencyHolder::~SinkLatencyHolder() {
    PulseAudioConnection::Lock lock(connection_);
    // Callbacks go first, so disconnecting can't call back into an object that is being destroyed.
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

}  // namespace kestrane::audioagent
