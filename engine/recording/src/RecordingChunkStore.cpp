/*
 * Records audio blocks into fixed-length chunks on one thread while another saves or clears them.
 * The writer's append fills chunks and pushes them onto one of two lists; a reader holding
 * readerMutex_ takes that list over through state_, points the writer at the other one and gathers
 * the chunks in recorded_. The writer does not wait for a reader, whereas a reader yields while an
 * append is running. Saving lets the recording go on, and a reset is only requested by the reader
 * and carried out by the next append.
 */
#include "kestrane/recording/RecordingChunkStore.hpp"

#include "kestrane/recording/FloatWavWriter.hpp"

#include <algorithm>
#include <thread>

namespace kestrane::core {

RecordingChunkStore::RecordingChunkStore(float sampleRate)
    : chunkLength_(static_cast<std::uint32_t>(sampleRate * chunkSeconds)), supply_(chunkLength_) {
    // The audio thread then never grows a list.
    for (auto& list : lists_) {
        list.reserve(maxChunks);
    }
    recorded_.reserve(maxChunks);
}

RecordingChunkStore::~RecordingChunkStore() = default;

bool RecordingChunkStore::startChunk(std::vector<Chunk>& list) {
    currentChunk_ = nullptr;
    if (chunkCount_ >= maxChunks || chunkLength_ == 0) {
        fill_ = chunkLength_;
        return false;
    }
    Chunk chunk = supply_.take();
    if (!chunk) {
        chunk = std::make_unique<float[]>(chunkLength_);  // the supply fell behind: nothing is lost
    }
    list.push_back(std::move(chunk));
    currentChunk_ = list.back().get();
    fill_ = 0;
    ++chunkCount_;
    return true;
}

void RecordingChunkStore::storeValues(const float* left, const float* right, std::size_t firstValue,
                                      std::size_t count) {
    float* destination = currentChunk_ + fill_;
    if (recordingChannels_ == 1) {
        if (!right) {
            std::copy_n(left + firstValue, count, destination);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                destination[i] = 0.5f * (left[firstValue + i] + right[firstValue + i]);
            }
        }
    } else {
        const float* second = right ? right : left;
        for (std::size_t i = 0; i < count; ++i) {
            // Sides alternate by position in the block, so a chunk boundary inside a frame keeps
            // the order: value 3 is right[1].
            const std::size_t value = firstValue + i;
            destination[i] = (value % 2 == 0 ? left : second)[value / 2];
        }
    }
    fill_ += static_cast<std::uint32_t>(count);
    storedSamples_ += count;
}

bool RecordingChunkStore::append(const float* left, const float* right, std::size_t frames) {
    // Setting writingBit keeps readers from swapping the lists until the store at the end; the old
    // value tells which list to use and whether a reset is due.
    const std::uint32_t state = state_.fetch_or(writingBit, std::memory_order_acq_rel);
    std::vector<Chunk>& list = lists_[state & listIndexBit];
    // After a clear the old chunk may already be freed, so the pointer must go before anything is
    // stored.
    if (state & resetBit) {
        currentChunk_ = nullptr;
        chunkCount_ = 0;
        storedSamples_ = 0;
        recordingChannels_ = 0;
    }
    if (recordingChannels_ == 0) {
        recordingChannels_ = right ? 2 : 1;
        channelCount_.store(recordingChannels_, std::memory_order_relaxed);
    }

    bool recording = currentChunk_ != nullptr || startChunk(list);
    const std::size_t values = frames * recordingChannels_;
    std::size_t done = 0;
    while (recording && done < values) {
        // A chunk that is exactly full gives a count of 0 here, and the next one is started only
        // when more values come.
        const std::size_t count = std::min<std::size_t>(values - done, chunkLength_ - fill_);
        storeValues(left, right, done, count);
        done += count;
        if (done < values) {
            recording = startChunk(list);
        }
    }
    // Published before state_ is released, so a reader that sees the new state also sees these
    // samples.
    publishedSamples_.store(storedSamples_, std::memory_order_release);
    state_.store((state & listIndexBit) | writtenBit, std::memory_order_release);
    return recording;
}

std::uint64_t RecordingChunkStore::takeWriterList(bool reset) {
    const std::uint32_t extra = reset ? resetBit : 0;
    std::uint32_t state = state_.load(std::memory_order_acquire);
    for (;;) {
        if (state & writingBit) {
            std::this_thread::yield();
            state = state_.load(std::memory_order_acquire);
            continue;
        }
        // Samples published so far all lie in chunks of the lists up to the one taken now.
        const std::uint64_t published = publishedSamples_.load(std::memory_order_acquire);
        const std::uint32_t writerList = state & listIndexBit;
        // With nothing written since the last take, the writer keeps its (empty) list.
        // A reset the writer has not seen yet stays pending.
        const std::uint32_t next =
            ((state & writtenBit) ? writerList ^ listIndexBit : writerList) | extra | (state & resetBit);
        if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
            // With no new writes this picks the list the writer is not using, which is already
            // empty.
            std::vector<Chunk>& taken = lists_[(state & writtenBit) ? writerList : writerList ^ listIndexBit];
            std::move(taken.begin(), taken.end(), std::back_inserter(recorded_));
            taken.clear();
            return published;
        }
    }
}

void RecordingChunkStore::clear() {
    std::lock_guard lock(readerMutex_);
    // The reset is requested before the chunks are freed, as the writer may still point into the
    // last one.
    takeWriterList(/*reset=*/true);
    recorded_.clear();
}

void RecordingChunkStore::writeWav(const std::string& path, float sampleRate) {
    std::lock_guard lock(readerMutex_);
    const std::uint64_t published = takeWriterList(/*reset=*/false);
    // After a clear publishedSamples_ keeps its old value until the next append; the empty
    // recorded_ then brings this to 0.
    std::uint64_t remaining = std::min<std::uint64_t>(published, std::uint64_t{chunkLength_} * recorded_.size());
    std::vector<std::span<const float>> pieces;
    for (const Chunk& chunk : recorded_) {
        if (remaining == 0) {
            break;
        }
        // The last chunk may still be filling, so only its published part is saved: 2500 samples
        // in chunks of 1000 give 1000, 1000 and 500.
        const std::uint64_t count = std::min<std::uint64_t>(remaining, chunkLength_);
        pieces.emplace_back(chunk.get(), static_cast<std::size_t>(count));
        remaining -= count;
    }
    const auto channels = static_cast<std::uint16_t>(channelCount_.load(std::memory_order_relaxed));
    writeFloatWav(path, sampleRate, channels, pieces);
}

}  // namespace kestrane::core
