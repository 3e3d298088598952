#include "kestrane/recording/RecordingChunkSupply.hpp"

namespace kestrane::core {

RecordingChunkSupply::RecordingChunkSupply(std::size_t chunkLength)
    : chunkLength_(chunkLength), thread_([this] { run(); }) {}

RecordingChunkSupply::~RecordingChunkSupply() {
    stopping_.store(true);
    wanted_.release();
    thread_.join();
    delete[] ready_.exchange(nullptr);
}

void RecordingChunkSupply::fill() {
    if (ready() || chunkLength_ == 0) {
        return;
    }
    // Value-initialised: every page is written once here rather than on the audio thread.
    Chunk chunk = std::make_unique<float[]>(chunkLength_);
    float* expected = nullptr;
    if (ready_.compare_exchange_strong(expected, chunk.get(), std::memory_order_acq_rel)) {
        chunk.release();
    }
}

void RecordingChunkSupply::prepare() { fill(); }

RecordingChunkSupply::Chunk RecordingChunkSupply::take() noexcept {
    Chunk chunk(ready_.exchange(nullptr, std::memory_order_acq_rel));
    wanted_.release();
    return chunk;
}

void RecordingChunkSupply::run() {
    for (;;) {
        wanted_.acquire();
        if (stopping_.load()) {
            return;
        }
        try {
            fill();
        } catch (const std::bad_alloc&) {
            // The audio thread makes its own chunk when none is ready; the next request tries again.
        }
    }
}

}  // namespace kestrane::core
