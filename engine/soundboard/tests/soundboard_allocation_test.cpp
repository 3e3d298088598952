// The audio thread's side of the soundboard allocates nothing once sounds play: applying commands,
// rendering (stretched or not), mixing and publishing the snapshot.
#include "SoundboardRig.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
using kestrane::testing::allocationsDuring;

namespace soundboard_allocation_test {

// The soundboard is declared last because it is given the context and the commander. Members are
// destroyed in reverse order, so it goes first, while both still exist.
struct QuietRig {
    ::ScratchFolder folder;
    FakeAudioFileContext context{static_cast<float>(rigSampleRate)};
    CountingCommander commander;
    Soundboard soundboard{context, &commander};

    std::filesystem::path sine(const std::string& name, double frequency, double seconds) {
        const std::filesystem::path path = folder.path() / name;
        writeSineWav(path, frequency, seconds);
        return path;
    }
};

// Each block goes through process before the mixes are taken from it. The buffers must hold 256
// samples and are not cleared between blocks, since the tests look at allocations and not at the
// sound.
void runBlocks(Soundboard& soundboard, std::vector<float>& left, std::vector<float>& right, int blocks) {
    for (int b = 0; b < blocks; ++b) {
        soundboard.process(256);
        soundboard.addVoiceMixStereo(left.data(), right.data(), 256);
        soundboard.addMonitorMix(left.data(), 256);
    }
}

TEST(SoundboardAllocation, TheAudioPathAllocatesNothingWhileSoundsPlayAndChange) {
    QuietRig rig;
    std::vector<float> left(256), right(256);
    for (int i = 0; i < 8; ++i) {
        const std::string id = "sound" + std::to_string(i);
        // The flag set for i == 1 makes that sound mute the voice while it plays, so the muting
        // path is measured too.
        rig.soundboard.playSound(id, rig.sine(id + ".wav", 300.0 + 100.0 * i, 0.5), true, i == 0, i == 1, 1.0f, true,
                                 true, rigSampleRate);
    }
    // Stretched sounds, through the player.
    for (int i = 0; i < 4; ++i) {
        const std::string id = "stretched" + std::to_string(i);
        SoundOptions options;
        options.soundId = id;
        options.loop = true;
        options.sendToVAD = true;
        options.rate = 1.25f;
        // The tempos run from 0.8 to 1.1. At rate 1.25 the first keeps its length, as 1.25 * 0.8 =
        // 1, while its 1500 Hz tone rises to 1875 Hz.
        options.tempo = 0.8f + 0.1f * static_cast<float>(i);
        const auto path = rig.sine(id + ".wav", 1500.0 + 100.0 * i, 0.5);
        // The file is added to the library first, because the player's play takes a file handle
        // and not a path.
        options.fileHandle = rig.soundboard.library().addSound(path.string(), path, rigSampleRate);
        rig.soundboard.player().play(makeSoundHandle(id), options);
    }
    runBlocks(rig.soundboard, left, right, 200);  // warm up: SoundTouch sizes its buffers on the first blocks

    // The sounds loop, so they are still being rendered throughout these 200 blocks.
    EXPECT_EQ(allocationsDuring([&] { runBlocks(rig.soundboard, left, right, 200); }), 0u);

    // Commands are built on the control side; applying them allocates nothing.
    EXPECT_NE(rig.soundboard.pauseSound("sound2"), 0u);
    EXPECT_NE(rig.soundboard.setSoundVolume("sound3", 0.5f), 0u);
    EXPECT_NE(rig.soundboard.stopSound("sound4"), 0u);
    // This plays an id that is already sounding, from a file already decoded. The next call brings
    // a new id and a new file. Both are made outside the measured part, where allocating is
    // allowed.
    rig.soundboard.playSound("sound5", rig.folder.path() / "sound5.wav", true, false, false, 1.0f, true, true,
                             rigSampleRate);
    rig.soundboard.playSound("late", rig.sine("late.wav", 2500.0, 0.5), true, false, false, 1.0f, true, true,
                             rigSampleRate);
    EXPECT_EQ(allocationsDuring([&] { runBlocks(rig.soundboard, left, right, 4); }), 0u);
    EXPECT_NE(rig.soundboard.resumeSound("sound2"), 0u);
    EXPECT_TRUE(rig.soundboard.stopAllSounds());
    EXPECT_EQ(allocationsDuring([&] { runBlocks(rig.soundboard, left, right, 4); }), 0u);
    EXPECT_EQ(rig.soundboard.player().getActiveCount(true), 0u);
    // The first twelve sounds report created, ready and playing, which makes 36, and the stops
    // carry the count past 40. This shows that reports were being sent while allocations were
    // counted.
    EXPECT_GT(rig.commander.reports, 40);
}

}  // namespace soundboard_allocation_test
