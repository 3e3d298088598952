#include "WavFileInspection.hpp"
#include "kestrane/recording/VoiceRecorder.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using kestrane::core::VoiceRecorder;

// The audio thread records without pause while a control thread replaces, starts, saves, clears and
// releases the node: no node is destroyed while the audio thread holds it, and every file is complete.
TEST(VoiceRecorderConcurrency, ControlOperationsWhileTheAudioThreadRecords) {
    ScratchFolder folder;
    VoiceRecorder recorder;
    std::atomic<bool> done{false};

    // Paced like a device delivering blocks: an unpaced loop on a small machine starves the control thread
    // while each round's recording grows without bound.
    std::thread audio([&] {
        std::vector<float> left(128, 0.25f);
        std::vector<float> right(128, -0.25f);
        for (bool stereo = false; !done; stereo = !stereo) {
            if (stereo) {
                recorder.recordStereo(left.data(), right.data(), left.size());
            } else {
                recorder.recordMono(left.data(), left.size());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    const std::string path = folder.file("live.wav");
    for (int round = 0; round < 200; ++round) {
        recorder.createNode(8000.0f);
        recorder.start();
        std::this_thread::yield();
        recorder.save(path);
        const WavFileBytes file = WavFileBytes::read(path);
        ASSERT_EQ(file.u32(54), file.bytes.size() - kestrane::core::floatWavHeaderSize);
        recorder.clear();
        recorder.stop();
        if (round % 3 == 0) {
            recorder.releaseNode();
        }
    }
    done = true;
    audio.join();
}

// A recording that fills up switches itself off on the audio thread while a control thread keeps
// starting and stopping it: the two never write the same state.
TEST(VoiceRecorderConcurrency, FullRecordingSwitchesOffWhileControlStartsAndStops) {
    VoiceRecorder recorder;
    recorder.createNode(10.0f);  // 36000 samples at most
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> samples(4000, 0.5f);
        while (!done) {
            recorder.recordMono(samples.data(), samples.size());
        }
    });
    for (int round = 0; round < 2000; ++round) {
        recorder.start();
        std::this_thread::yield();
        recorder.stop();
        if (round % 100 == 0) {
            recorder.clear();
        }
    }
    recorder.start();
    done = true;
    audio.join();
    recorder.recordMono(std::vector<float>(40000, 0.5f).data(), 40000);
    EXPECT_FALSE(recorder.isRecording());
}

}  // namespace
