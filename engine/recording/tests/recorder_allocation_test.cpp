// The audio thread's recording path allocates one chunk every ten seconds of audio and nothing else.
#include "kestrane/recording/VoiceRecorder.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::size_t allocationsWhileRecording(kestrane::core::VoiceRecorder& recorder, int blocks, bool stereo) {
    std::vector<float> left(256, 0.5f);
    std::vector<float> right(256, -0.5f);
    return kestrane::testing::allocationsDuring([&] {
        for (int block = 0; block < blocks; ++block) {
            if (stereo) {
                recorder.recordStereo(left.data(), right.data(), left.size());
            } else {
                recorder.recordMono(left.data(), left.size());
            }
        }
    });
}

TEST(RecorderAllocation, OnlyNewChunksAllocate) {
    kestrane::core::VoiceRecorder recorder;
    recorder.createNode(1000.0f);                                   // chunks of 10000 samples
    EXPECT_EQ(allocationsWhileRecording(recorder, 50, false), 0u);  // not started: nothing stored
    recorder.start();
    EXPECT_EQ(allocationsWhileRecording(recorder, 1, false), 1u);   // the first chunk
    EXPECT_EQ(allocationsWhileRecording(recorder, 38, false), 0u);  // 9984 samples: still the first chunk
    EXPECT_EQ(allocationsWhileRecording(recorder, 1, false), 1u);   // crosses into the second chunk
    recorder.clear();                                               // a stereo recording from here on
    EXPECT_EQ(allocationsWhileRecording(recorder, 1, true), 1u);
    EXPECT_EQ(allocationsWhileRecording(recorder, 18, true), 0u);  // 9728 stereo values: within the first
    EXPECT_EQ(allocationsWhileRecording(recorder, 1, true), 1u);
}

}  // namespace
