/*
 * Drives a recorder through its control calls and judges it mostly by reading back the WAV file it
 * saved. The blocks fed in are number ramps, so a sample's value tells which block it came from,
 * and a lost, repeated or reordered sample fails a plain vector comparison. Everything runs on one
 * thread, so calls take effect in the order written.
 */
#include "WavFileInspection.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/recording/VoiceRecorder.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <numeric>

namespace voice_recorder_test {

using kestrane::core::VoiceRecorder;
using kestrane::core::nodes::FAudioNodeSave;
using kestrane::exceptions::AudioGraphException;

// Consecutive floats from first: block(1000.0f) holds 1000 to 1255. Steps of 1 are exact in a
// float up to 2^24, far above the values used here.
std::vector<float> block(float first, std::size_t frames = 256) {
    std::vector<float> values(frames);
    std::iota(values.begin(), values.end(), first);
    return values;
}

TEST(FAudioNodeSave, IdentityAndStartsSwitchedOff) {
    FAudioNodeSave node(48000.0f);
    EXPECT_EQ(node.getTypeName(), "FAudioNodeSave");
    EXPECT_EQ(node.getVersion(), "1.0.0");
    EXPECT_FALSE(node.isEnabled());
    EXPECT_EQ(node.setParameterList(0, "1,2"), -1);
    EXPECT_EQ(node.setParameterString(0, "x"), -1);
    EXPECT_EQ(node.setParameterElement(0, 0, 1.0f), -1);
}

// The two record calls must quietly ignore the missing node, while the control calls must report
// it by throwing.
TEST(VoiceRecorder, WithoutANodeNothingRecordsAndOperationsThrow) {
    VoiceRecorder recorder;
    EXPECT_FALSE(recorder.hasNode());
    EXPECT_FALSE(recorder.isRecording());
    const std::vector<float> samples = block(0.0f);
    recorder.recordMono(samples.data(), samples.size());
    recorder.recordStereo(samples.data(), samples.data(), samples.size());
    const std::vector<std::function<void()>> operations = {[&] { recorder.start(); }, [&] { recorder.stop(); },
                                                           [&] { recorder.clear(); },
                                                           [&] { recorder.save("/tmp/x.wav"); }};
    for (const auto& operation : operations) {
        EXPECT_THROW(operation(), AudioGraphException);
    }
}

class RecorderSequence : public testing::Test {
protected:
    void SetUp() override { recorder.createNode(1000.0f); }

    void feed(float first) {
        const std::vector<float> samples = block(first);
        recorder.recordMono(samples.data(), samples.size());
    }

    // Each call writes a new file (take0.wav, then take1.wav), so an earlier take can't pass for a
    // later one. The recorder is not stopped first, which lets tests save in mid-recording.
    std::vector<float> saved() {
        const std::string path = folder.file("take" + std::to_string(saves++) + ".wav");
        recorder.save(path);
        return WavFileBytes::read(path).samples();
    }

    ScratchFolder folder;
    VoiceRecorder recorder;
    int saves = 0;
};

TEST_F(RecorderSequence, OnlyBlocksWhileStartedAreKept) {
    EXPECT_TRUE(recorder.hasNode());
    EXPECT_FALSE(recorder.isRecording());
    feed(0.0f);
    recorder.start();
    EXPECT_TRUE(recorder.isRecording());
    feed(1000.0f);
    recorder.stop();
    feed(2000.0f);
    recorder.start();
    feed(3000.0f);
    recorder.stop();
    // 512 samples: 1000 to 1255, then 3000 to 3255 with no gap between. The second start adds to
    // the recording instead of beginning a new one.
    std::vector<float> expected = block(1000.0f);
    const std::vector<float> second = block(3000.0f);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(saved(), expected);
    EXPECT_EQ(saved(), expected);  // saving again gives the same recording
}

TEST_F(RecorderSequence, ClearDiscardsAndRecordingGoesOn) {
    recorder.start();
    feed(0.0f);
    recorder.clear();
    EXPECT_TRUE(saved().empty());
    // There is no second start: clearing must leave recording switched on.
    feed(500.0f);
    EXPECT_EQ(saved(), block(500.0f));
    recorder.clear();
    recorder.clear();
    feed(900.0f);
    recorder.stop();
    EXPECT_EQ(saved(), block(900.0f));
}

TEST_F(RecorderSequence, NewNodeDropsTheOldRecording) {
    recorder.start();
    feed(0.0f);
    recorder.createNode(1000.0f);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(saved().empty());
    recorder.releaseNode();
    EXPECT_FALSE(recorder.hasNode());
    EXPECT_THROW(recorder.start(), AudioGraphException);
}

TEST_F(RecorderSequence, HeaderTakesTheRecordersCurrentRate) {
    recorder.start();
    feed(0.0f);
    // The node was made for 1000 and the block recorded before this change, so finding 22050 (a
    // WAV header keeps its sample rate at byte 24) shows the rate is taken when saving.
    recorder.setSampleRate(22050.0f);
    const std::string path = folder.file("rate.wav");
    recorder.save(path);
    EXPECT_EQ(WavFileBytes::read(path).u32(24), 22050u);
}

TEST_F(RecorderSequence, StereoBlocksAreInterleaved) {
    recorder.start();
    const std::vector<float> left = block(0.0f, 2);
    const std::vector<float> right = block(10.0f, 2);
    recorder.recordStereo(left.data(), right.data(), 2);
    EXPECT_EQ(saved(), (std::vector<float>{0.0f, 10.0f, 1.0f, 11.0f}));
}

TEST(VoiceRecorderLimit, RecordingStopsItselfWhenFull) {
    VoiceRecorder recorder;
    recorder.createNode(10.0f);  // 100-sample chunks, 36000 samples at most
    recorder.start();
    const std::vector<float> samples = block(0.0f, 1000);
    // These 35 blocks make 35000 samples. The 36th reaches 36000 and still fits, so recording
    // stays on; the 37th finds no room and switches it off.
    for (int i = 0; i < 35; ++i) {
        recorder.recordMono(samples.data(), samples.size());
    }
    EXPECT_TRUE(recorder.isRecording());
    recorder.recordMono(samples.data(), samples.size());
    EXPECT_TRUE(recorder.isRecording());  // exactly full
    recorder.recordMono(samples.data(), samples.size());
    EXPECT_FALSE(recorder.isRecording());
}

}  // namespace voice_recorder_test
