#pragma once

#include "kestrane/recording/RecordingChunkSupply.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kestrane::core {

// Audio kept in memory for a recorder: one writer (the audio thread, which takes no lock and takes its
// chunks ready-made from a supply thread) and readers on control threads (save and clear).
//
// The writer appends chunks to one of two lists; a reader takes the other list by flipping the list
// index in the state word while the writer is between blocks, and moves the chunks it took, in order,
// into its own sequence of everything recorded. A save therefore always writes the whole recording in
// order, also when earlier saves were made while recording went on, and writes exactly the samples the
// writer had published when the list was taken.
class RecordingChunkStore {
public:
    static constexpr std::uint32_t maxChunks = 360;
    static constexpr float chunkSeconds = 10.0f;

    explicit RecordingChunkStore(float sampleRate);
    ~RecordingChunkStore();
    RecordingChunkStore(const RecordingChunkStore&) = delete;
    RecordingChunkStore& operator=(const RecordingChunkStore&) = delete;

    // Audio thread. Stores frames of one channel, or of two interleaved (right may be null for mono).
    // The first block after construction or clear() fixes the recording's channel count; later blocks of
    // the other count are converted to it (mono copied to both channels, stereo averaged).
    // Returns false when the chunk limit was reached during this block: the values beyond it are dropped.
    bool append(const float* left, const float* right, std::size_t frames);

    // Control threads. prepare makes the next chunk ready now (before recording starts); chunkReady tells
    // whether one is. Only when the supply thread has fallen behind does the writer allocate a chunk itself.
    void prepare() { supply_.prepare(); }
    bool chunkReady() const { return supply_.ready(); }
    void clear();
    void writeWav(const std::string& path, float sampleRate);

    std::uint32_t chunkLength() const { return chunkLength_; }

private:
    using Chunk = std::unique_ptr<float[]>;

    // State word bits.
    static constexpr std::uint32_t listIndexBit = 1;
    static constexpr std::uint32_t writtenBit = 2;
    static constexpr std::uint32_t writingBit = 4;
    static constexpr std::uint32_t resetBit = 8;  // the writer must forget its current chunk

    bool startChunk(std::vector<Chunk>& list);
    void storeValues(const float* left, const float* right, std::size_t firstValue, std::size_t count);
    // Takes the list the writer is not using into `recorded_`; returns the samples published with it.
    std::uint64_t takeWriterList(bool reset);

    const std::uint32_t chunkLength_;
    RecordingChunkSupply supply_;
    std::atomic<std::uint32_t> state_{0};
    std::array<std::vector<Chunk>, 2> lists_;
    std::atomic<std::uint64_t> publishedSamples_{0};
    std::atomic<std::uint32_t> channelCount_{1};

    // Writer-only.
    std::uint32_t recordingChannels_ = 0;  // 0 until the first block
    float* currentChunk_ = nullptr;
    std::uint32_t fill_ = 0;
    std::uint32_t chunkCount_ = 0;
    std::uint64_t storedSamples_ = 0;

    // Reader-only, under readerMutex_.
    std::mutex readerMutex_;
    std::vector<Chunk> recorded_;
};

}  // namespace kestrane::core
