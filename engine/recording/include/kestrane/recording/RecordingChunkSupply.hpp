#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <semaphore>
#include <thread>

namespace kestrane::core {

// Chunks for a recording, made ready on a thread of its own: taking one on the audio thread is a pointer
// exchange, and the thread then makes the next. A fresh chunk of several megabytes is costly to allocate
// and to fault in page by page, which stalled the audio thread for tens of milliseconds at the start of a
// recording and at every chunk boundary.
class RecordingChunkSupply {
public:
    using Chunk = std::unique_ptr<float[]>;

    explicit RecordingChunkSupply(std::size_t chunkLength);
    ~RecordingChunkSupply();  // stops the thread and frees the ready chunk
    RecordingChunkSupply(const RecordingChunkSupply&) = delete;
    RecordingChunkSupply& operator=(const RecordingChunkSupply&) = delete;

    // Control threads: makes a chunk ready now unless one is (before a recording starts).
    void prepare();
    bool ready() const { return ready_.load(std::memory_order_acquire) != nullptr; }

    // Audio thread: the ready chunk, its pages already touched, or null when none is ready yet; either way
    // the thread is asked for the next. Neither allocates nor locks.
    Chunk take() noexcept;

private:
    void run();
    // Makes a chunk ready unless one is; a chunk made meanwhile by the other side is freed.
    void fill();

    const std::size_t chunkLength_;
    std::atomic<float*> ready_{nullptr};
    std::counting_semaphore<> wanted_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kestrane::core
