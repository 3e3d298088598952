#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace kestrane::benchmarks {

// The floor of a client-side live path: a record stream whose every fragment is written straight into one
// playback stream per sink as far as each has room, all with adjusted latency and the same sample format
// and buffer attributes as the agent's streams, with nothing in between (no blocks, no engine, no backlog).
// Capture a playback stream has no room for is dropped (it would only pile up as latency) and counted.
class BarePassThrough {
public:
    // Throws std::runtime_error when the streams cannot be set up.
    // `channels` and `sampleRate`: as the agent streams the source (up to two of its channels, at its rate).
    BarePassThrough(const std::string& source, const std::vector<std::string>& sinks, std::size_t channels,
                    std::uint32_t sampleRate, std::size_t blockFrames, std::chrono::milliseconds latency);
    ~BarePassThrough();

    BarePassThrough(const BarePassThrough&) = delete;
    BarePassThrough& operator=(const BarePassThrough&) = delete;

    // The times a playback stream found nothing to play, summed over the sinks.
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // The captured frames a playback stream had no room for, summed over the sinks.
    std::uint64_t droppedFrames() const { return droppedFrames_.load(std::memory_order_relaxed); }

private:
    void close();
    static void pass(pa_stream* record, std::size_t bytes, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* record_ = nullptr;
    std::vector<pa_stream*> playbacks_;
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> droppedFrames_{0};
};

}  // namespace kestrane::benchmarks
