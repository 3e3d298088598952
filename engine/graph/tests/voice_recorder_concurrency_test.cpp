#include "ScratchFolder.hpp"
#include "WavFileInspection.hpp"
#include "kestrane/graph/VoiceRecorder.hpp"

#include <atomic>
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

    std::thread audio([&] {
        std::vector<float> left(128, 0.25f);
        std::vector<float> right(128, -0.25f);
        for (int b = 0; !done; ++b) {
            if (b % 2 == 0) {
                recorder.recordMono(left.data(), left.size());
            } else {
                recorder.recordStereo(left.data(), right.data(), left.size());
            }
        }
    });

    const std::string path = folder.file("live.wav");
    for (int round = 0; round < 200; ++round) {
        recorder.createNode(8000.0f);
        recorder.start();
        std::this_thread::yield();
        recorder.save(path);
        const WavFileBytes file = WavFileBytes::read(path);
        ASSERT_EQ(file.u32(52), file.bytes.size() - 56);
        recorder.clear();
        recorder.stop();
        if (round % 3 == 0) {
            recorder.releaseNode();
        }
    }
    done = true;
    audio.join();
}

}  // namespace
