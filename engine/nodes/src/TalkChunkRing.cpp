/*
 * Stores audio in a ring of quarter-second chunks and plays it back from the oldest. Writing and
 * playing share current_, so dropCurrent has to come between the last write and the first play. A
 * full ring refuses new samples instead of overwriting old ones.
 */
#include "kestrane/nodes/TalkChunkRing.hpp"

#include <algorithm>

namespace kestrane::core::nodes {
namespace {

// The pre-roll keeps fewer chunks than this: 0.75 to 1 s before the talking was noticed.
constexpr std::size_t preRollLimit = 5;

// Adding chunkCount first keeps the unsigned subtraction from wrapping. Equal indexes give 0 for
// an empty and a full ring alike, which is why full_ exists.
std::size_t distance(std::size_t from, std::size_t to) {
    return (to + TalkChunkRing::chunkCount - from) % TalkChunkRing::chunkCount;
}

}  // namespace

TalkChunkRing::TalkChunkRing(float sampleRate) : chunkSize_(static_cast<std::size_t>(sampleRate * 0.25f)) {
    for (std::vector<float>& chunk : chunks_) {
        chunk.assign(chunkSize_, 0.0f);
    }
}

float* TalkChunkRing::nextWriteChunk() {
    current_ = nullptr;
    if (!full_) {
        current_ = chunks_[writeIndex_].data();
        // The index moves on when a chunk is taken, so a partly written chunk already counts as
        // recorded.
        writeIndex_ = (writeIndex_ + 1) % chunkCount;
        full_ = writeIndex_ == readIndex_;
    }
    filled_ = current_ != nullptr ? 0 : chunkSize_;
    writeOffset_ = 0;
    return current_;
}

float* TalkChunkRing::nextPlayChunk() {
    // A chunk still current here has been played, so its slot is freed.
    if (current_ != nullptr) {
        readIndex_ = (readIndex_ + 1) % chunkCount;
        full_ = false;
        current_ = nullptr;
    }
    if (full_ || readIndex_ != writeIndex_) {
        current_ = chunks_[readIndex_].data();
        playPosition_ = 0;
        // Only the newest chunk can be partly filled.
        const bool lastRecorded = !full_ && distance(readIndex_, writeIndex_) == 1;
        playLength_ = lastRecorded ? filled_ : chunkSize_;
    }
    return current_;
}

void TalkChunkRing::readSamples(float* destination, std::size_t count) {
    std::copy_n(current_ + playPosition_, count, destination);
    playPosition_ += count;
}

void TalkChunkRing::write(const float* samples, std::size_t count) {
    while (count > 0) {
        if (current_ == nullptr && nextWriteChunk() == nullptr) {
            return;
        }
        const std::size_t room = chunkSize_ - filled_;
        const std::size_t written = std::min(room, count);
        std::copy_n(samples, written, current_ + writeOffset_);
        writeOffset_ += written;
        filled_ += written;
        samples += written;
        count -= written;
        if (count > 0 && nextWriteChunk() == nullptr) {
            return;
        }
    }
}

bool TalkChunkRing::play(float* destination, std::size_t count) {
    if (current_ == nullptr && nextPlayChunk() == nullptr) {
        return false;
    }
    const std::size_t remaining = playLength_ - playPosition_;
    if (remaining >= count) {
        readSamples(destination, count);
        return true;
    }
    readSamples(destination, remaining);
    if (nextPlayChunk() == nullptr) {
        return false;
    }
    // If the next chunk is shorter than the rest, the tail of destination stays untouched.
    readSamples(destination + remaining, std::min(playLength_, count - remaining));
    return true;
}

// Without this, nextPlayChunk would take the chunk being written for a played one and skip the
// oldest. filled_ is kept, as it gives the last chunk's length.
void TalkChunkRing::dropCurrent() {
    current_ = nullptr;
    writeOffset_ = 0;
}

void TalkChunkRing::trimToPreRoll() {
    // A full ring has distance 0, so one chunk must go before the loop can count.
    if (full_) {
        full_ = false;
        readIndex_ = (readIndex_ + 1) % chunkCount;
    }
    while (distance(readIndex_, writeIndex_) >= preRollLimit) {
        readIndex_ = (readIndex_ + 1) % chunkCount;
    }
}

void TalkChunkRing::reset() {
    for (std::vector<float>& chunk : chunks_) {
        std::fill(chunk.begin(), chunk.end(), 0.0f);
    }
    current_ = nullptr;
    writeOffset_ = filled_ = playLength_ = playPosition_ = 0;
    writeIndex_ = readIndex_ = 0;
    full_ = false;
}

std::size_t TalkChunkRing::recordedChunks() const { return full_ ? chunkCount : distance(readIndex_, writeIndex_); }

}  // namespace kestrane::core::nodes
