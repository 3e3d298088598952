#include "WavFileInspection.hpp"
#include "kestrane/recording/RecordingChunkStore.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using kestrane::core::RecordingChunkStore;

// Every save taken while the audio thread records is one gap-free run of the recorded ramp under a header
// that counts exactly the samples written; saves between clears only grow.
TEST(RecordingConcurrency, SavesAndClearsWhileTheAudioThreadRecords) {
    ScratchFolder folder;
    RecordingChunkStore store(100.0f);  // 1000-sample chunks: allocation happens often
    std::atomic<bool> done{false};

    std::thread audio([&] {
        std::vector<float> block(256);
        float next = 0.0f;
        for (int b = 0; b < 3000; ++b) {
            for (float& value : block) {
                value = next++;
            }
            store.append(block.data(), nullptr, block.size());
        }
        done = true;
    });

    const std::string path = folder.file("live.wav");
    std::size_t previous = 0;
    for (int save = 0; !done; ++save) {
        if (save % 7 == 6) {
            store.clear();
            previous = 0;
            continue;
        }
        store.writeWav(path, 100.0f);
        const WavFileBytes file = WavFileBytes::read(path);
        ASSERT_GE(file.bytes.size(), kestrane::core::floatWavHeaderSize);
        ASSERT_EQ(file.u32(54), file.bytes.size() - kestrane::core::floatWavHeaderSize);
        const std::vector<float> samples = file.samples();
        for (std::size_t i = 1; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i], samples[i - 1] + 1.0f) << "gap at " << i << " of save " << save;
        }
        EXPECT_GE(samples.size(), previous);
        previous = samples.size();
    }
    audio.join();
}

}  // namespace
