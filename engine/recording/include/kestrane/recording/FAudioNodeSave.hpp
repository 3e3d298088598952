#pragma once

#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/recording/RecordingChunkStore.hpp"

#include <string>

namespace kestrane::core::nodes {

// Recording node of a voice recorder: keeps what the audio thread feeds it while its enabled switch
// (id 0) is on, and writes it as a 32-bit float WAV file on request. Never part of a voice graph.
// A new node does not record; reaching the store's limit (one hour of mono) switches it off.
class FAudioNodeSave : public FAudioNode {
public:
    explicit FAudioNodeSave(float sampleRate);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;

    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;

    // Audio thread: stores a block of one channel (right null) or two.
    void record(const float* left, const float* right, std::size_t frames);

    // Control threads. prepareToRecord makes the first chunk ready, so that the block that starts the
    // recording allocates nothing; chunkReady tells whether the next chunk is.
    void prepareToRecord() { store_.prepare(); }
    bool chunkReady() const { return store_.chunkReady(); }
    void clear();
    void writeWav(const std::string& path, float sampleRate);

private:
    RecordingChunkStore store_;
};

}  // namespace kestrane::core::nodes
