// The audio thread's recording path allocates nothing: it takes each chunk ready-made, also the first one
// and those after a clear.
#include "kestrane/recording/VoiceRecorder.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace recorder_allocation_test {

// The audio thread's own memory calls: the supply thread allocates beside it.
std::size_t memoryCallsWhileRecording(kestrane::core::VoiceRecorder& recorder, int blocks, bool stereo) {
    std::vector<float> left(256, 0.5f);
    std::vector<float> right(256, -0.5f);
    return kestrane::testing::memoryCallsOnThisThreadDuring([&] {
        for (int block = 0; block < blocks; ++block) {
            if (stereo) {
                recorder.recordStereo(left.data(), right.data(), left.size());
            } else {
                recorder.recordMono(left.data(), left.size());
            }
        }
    });
}

TEST(RecorderAllocation, TheAudioThreadTakesEveryChunkReadyMade) {
    kestrane::core::VoiceRecorder recorder;
    recorder.createNode(1000.0f);                                   // chunks of 10000 samples
    EXPECT_EQ(memoryCallsWhileRecording(recorder, 50, false), 0u);  // not started: nothing stored
    recorder.start();
    ASSERT_TRUE(recorder.isNextChunkReady()) << "start makes the first chunk ready";
    EXPECT_EQ(memoryCallsWhileRecording(recorder, 1, false), 0u);   // the first chunk
    EXPECT_EQ(memoryCallsWhileRecording(recorder, 38, false), 0u);  // 9984 samples: still the first chunk
    // Ten seconds of audio leave the supply thread ample time; here the test waits for it.
    ASSERT_TRUE(kestrane::testing::eventually([&] { return recorder.isNextChunkReady(); }));
    EXPECT_EQ(memoryCallsWhileRecording(recorder, 1, false), 0u);  // crosses into the second chunk
    recorder.clear();                                              // a stereo recording from here on
    ASSERT_TRUE(kestrane::testing::eventually([&] { return recorder.isNextChunkReady(); }));
    EXPECT_EQ(memoryCallsWhileRecording(recorder, 1, true), 0u);
    EXPECT_EQ(memoryCallsWhileRecording(recorder, 18, true), 0u);  // 9728 stereo values: within the first
    ASSERT_TRUE(kestrane::testing::eventually([&] { return recorder.isNextChunkReady(); }));
    EXPECT_EQ(memoryCallsWhileRecording(recorder, 1, true), 0u);
}

}  // namespace recorder_allocation_test
