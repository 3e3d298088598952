#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace kestrane::core::nodes {

// The talk-back node's recording: a ring of 40 chunks of a quarter second each (10 s in all), written
// chunk by chunk while the user talks and played back chunk by chunk afterwards. The chunk in use
// ("current") serves whichever of the two is running. Allocated once; nothing allocates afterwards.
class TalkChunkRing {
public:
    static constexpr std::size_t chunkCount = 40;

    explicit TalkChunkRing(float sampleRate);

    // Appends the samples, taking fresh chunks as they fill; what does not fit in a full ring is lost.
    void write(const float* samples, std::size_t count);
    // Copies up to count samples of the recording into destination, moving on to the next chunk as one
    // runs out; false once the recording is played out.
    bool play(float* destination, std::size_t count);
    // Lets go of the chunk in use, so that the next write or play takes a chunk of its own.
    void dropCurrent();
    // Keeps only the last few chunks (the one being written included): the pre-roll before talking.
    void trimToPreRoll();
    void reset();

    // Chunks recorded and not yet played (the one being written included).
    std::size_t recordedChunks() const;

private:
    float* nextWriteChunk();
    float* nextPlayChunk();
    void readSamples(float* destination, std::size_t count);

    std::array<std::vector<float>, chunkCount> chunks_;
    float* current_ = nullptr;
    std::size_t writeOffset_ = 0;
    std::size_t writeIndex_ = 0;
    std::size_t readIndex_ = 0;
    bool full_ = false;
    std::size_t filled_ = 0;
    std::size_t chunkSize_;
    std::size_t playLength_ = 0;
    std::size_t playPosition_ = 0;
};

}  // namespace kestrane::core::nodes
