// Replaces the global allocation functions with counting ones: the audio thread's recording path
// allocates one chunk every ten seconds of audio and nothing else.
#include "kestrane/graph/VoiceRecorder.hpp"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <vector>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

void* countedAllocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

std::size_t allocationsWhileRecording(kestrane::core::VoiceRecorder& recorder, int blocks, bool stereo) {
    std::vector<float> left(256, 0.5f);
    std::vector<float> right(256, -0.5f);
    allocations = 0;
    counting = true;
    for (int block = 0; block < blocks; ++block) {
        if (stereo) {
            recorder.recordStereo(left.data(), right.data(), left.size());
        } else {
            recorder.recordMono(left.data(), left.size());
        }
    }
    counting = false;
    return allocations;
}

TEST(RecorderAllocation, OnlyNewChunksAllocate) {
    kestrane::core::VoiceRecorder recorder;
    recorder.createNode(1000.0f);  // chunks of 10000 samples
    EXPECT_EQ(allocationsWhileRecording(recorder, 50, false), 0u);  // not started: nothing stored
    recorder.start();
    EXPECT_EQ(allocationsWhileRecording(recorder, 1, false), 1u);   // the first chunk
    EXPECT_EQ(allocationsWhileRecording(recorder, 38, false), 0u);  // 9984 samples: still the first chunk
    EXPECT_EQ(allocationsWhileRecording(recorder, 1, false), 1u);   // crosses into the second chunk
    EXPECT_EQ(allocationsWhileRecording(recorder, 19, true), 0u);   // 9984 stereo values: within the second
    EXPECT_EQ(allocationsWhileRecording(recorder, 1, true), 1u);
}

}  // namespace
