/*
 * The tests use SoundPlayer the way an audio engine would: commands such as play, stop or
 * setVolume are queued, and a processed block carries them out and mixes the sounds. A command's
 * return value therefore says whether it was accepted, not that it has taken effect. The rig's
 * runMonitor and runVoice process blocks of 256 frames and return the audio of one mix. Results
 * are checked in that audio or in the state changes the rig's commander recorded.
 */
#include "SoundboardRig.hpp"
#include "kestrane/core/Exceptions.hpp"

#include <gtest/gtest.h>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
using State = SoundPlayState;

namespace sound_player_test {

// Builds the expected reports of one sound. The steps are taken as given, so the caller has to
// make each one start in the state where the last ended.
std::vector<RecordedChange> reports(const std::string& id, std::initializer_list<std::pair<State, State>> steps) {
    std::vector<RecordedChange> result;
    for (const auto& [from, to] : steps)
        result.push_back({id, from, to});
    return result;
}

TEST(SoundPlayer, ReportsEveryTransitionInOrder) {
    PlayerRig rig;
    const SoundOptions options = rig.sound("tone", 440.0);
    const SoundHandle handle = PlayerRig::handleOf("tone");
    ASSERT_TRUE(rig.player.play(handle, options));
    // A block has to run after each command, or the next one would be queued before this one was
    // carried out.
    rig.runMonitor(1);
    EXPECT_TRUE(rig.player.pause(handle));
    rig.runMonitor(1);
    EXPECT_TRUE(rig.player.resume(handle));
    rig.runMonitor(1);
    EXPECT_TRUE(rig.player.stop(handle));
    rig.runMonitor(1);
    // The sound has ended and is no longer known to the player, so a second stop is refused and
    // adds no report.
    EXPECT_FALSE(rig.player.stop(handle));
    EXPECT_EQ(rig.commander.changes(), reports("tone", {{State::None, State::Created},
                                                        {State::Created, State::Ready},
                                                        {State::Ready, State::Playing},
                                                        {State::Playing, State::Paused},
                                                        {State::Paused, State::Playing},
                                                        {State::Playing, State::Stopped}}));
}

// A sound the player accepted is known from then on, also before a block has started it: pressing it
// again at once stops it rather than failing as unknown.
TEST(SoundPlayer, ASoundQueuedToPlayCanBeStoppedBeforeABlockRan) {
    PlayerRig rig;
    const SoundHandle handle = PlayerRig::handleOf("tone");
    ASSERT_TRUE(rig.player.play(handle, rig.sound("tone", 440.0)));
    EXPECT_TRUE(rig.player.setVolume(handle, 0.5f));
    EXPECT_TRUE(rig.player.stop(handle));
    rig.runMonitor(1);
    EXPECT_FALSE(rig.player.stop(handle)) << "stopped in the block that started it";
    // The change from Playing shows that the sound did start before it was stopped, both within a
    // single block.
    EXPECT_EQ(rig.commander.changes().back(), (RecordedChange{"tone", State::Playing, State::Stopped}));
    EXPECT_FALSE(rig.player.stop(PlayerRig::handleOf("never played")));
}

TEST(SoundPlayer, RefusesCommandsForSoundsNotPlaying) {
    PlayerRig rig;
    const SoundHandle never = PlayerRig::handleOf("never");
    EXPECT_FALSE(rig.player.pause(never));
    EXPECT_FALSE(rig.player.resume(never));
    EXPECT_FALSE(rig.player.stop(never));
    EXPECT_FALSE(rig.player.setVolume(never, 0.5f));
    SoundOptions unknownFile;
    unknownFile.soundId = "ghost";
    unknownFile.fileHandle = makeSoundHandle("no such file");
    // An unknown file is an error by the caller and throws, whereas commands for a sound that is
    // not playing just answer false.
    EXPECT_THROW(rig.player.play(never, unknownFile), kestrane::exceptions::SoundboardException);
}

// No block runs in the loop, so nothing empties the queue and the 64 commands fill it. A play that
// finds no room answers false as well instead of throwing, and one block makes room again.
TEST(SoundPlayer, AFullCommandQueueIsReportedAsAFailure) {
    PlayerRig rig;
    const SoundOptions options = rig.sound("tone", 440.0);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(rig.player.stopAll()) << i;
    EXPECT_FALSE(rig.player.stopAll());
    EXPECT_FALSE(rig.player.play(PlayerRig::handleOf("tone"), options));
    rig.runMonitor(1);
    EXPECT_TRUE(rig.player.play(PlayerRig::handleOf("tone"), options));
}

TEST(SoundPlayer, PlaysLoopsAndPassesAsAsked) {
    // One pass is 4800 frames and ends in block 19. Two are 9600 frames or 37.5 blocks, so they
    // end in block 38. With loop set, the loopCount of 1 does not end the sound.
    struct Case {
        const char* name;
        bool loop;
        int loopCount;
        int blocksUntilStopped;  // -1: still playing after 40 blocks
    };
    // A 0.1 s file is 18.75 blocks of 256 frames.
    for (const Case& c : {Case{"once", false, 1, 19}, Case{"twice", false, 2, 38}, Case{"forever", true, 1, -1}}) {
        PlayerRig rig;
        SoundOptions options = rig.sound(c.name, 440.0, 0.1);
        options.loop = c.loop;
        options.loopCount = c.loopCount;
        const SoundHandle handle = PlayerRig::handleOf(c.name);
        rig.player.play(handle, options);
        // The value stays at -1 if no stop is seen in 40 blocks, which is what the endless case
        // expects.
        int stoppedAfter = -1;
        for (int block = 1; block <= 40 && stoppedAfter < 0; ++block) {
            rig.runMonitor(1);
            if (!rig.commander.changes().empty() && rig.commander.changes().back().current == State::Stopped)
                stoppedAfter = block;
        }
        EXPECT_EQ(stoppedAfter, c.blocksUntilStopped) << c.name;
    }
}

TEST(SoundPlayer, StoppingALoopingSoundFadesItOutAndEndsIt) {
    PlayerRig rig;
    SoundOptions options = rig.sound("loop", 440.0, 0.1);
    // Five passes last almost 94 blocks, so a stop in the fourth block can only come from the
    // fade.
    options.loopCount = 5;
    const SoundHandle handle = PlayerRig::handleOf("loop");
    rig.player.play(handle, options);
    rig.runMonitor(3);
    ASSERT_TRUE(rig.player.fadeOut(handle));
    rig.runMonitor(1);
    const auto changes = rig.commander.changes();
    // Without two entries the index size() - 2 below would wrap around, since it is unsigned.
    ASSERT_GE(changes.size(), 2u);
    // The fade's 96 frames fit in one block of 256, so Stopping and Stopped are both reported by
    // the same block.
    EXPECT_EQ(changes[changes.size() - 2].current, State::Stopping);
    EXPECT_EQ(changes.back().current, State::Stopped) << "a 2 ms fade ends within the block";
}

TEST(SoundPlayer, VolumeScalesTheSound) {
    PlayerRig rig;
    const SoundOptions options = rig.sound("tone", 1000.0, 1.0, 0.8f);
    const SoundHandle handle = PlayerRig::handleOf("tone");
    rig.player.play(handle, options);
    // The first two blocks are left out, so the start of the sound does not affect the reference
    // level.
    const double full = kestrane::dsp::testing::rms(rig.runMonitor(8).data() + 512, 1536);
    ASSERT_TRUE(rig.player.setVolume(handle, 0.25f));
    // The new volume is taken up in this block; its output is thrown away so that only the settled
    // level is measured.
    rig.runMonitor(1);
    const double quiet = kestrane::dsp::testing::rms(rig.runMonitor(8).data(), 2048);
    // Comparing the two levels as a ratio makes the result independent of the file's amplitude.
    EXPECT_NEAR(quiet / full, 0.25, 0.01);
}

TEST(SoundPlayer, MixesOnlySoundsSentToTheVirtualMicrophoneIntoItsMix) {
    PlayerRig rig;
    SoundOptions toMicrophone = rig.sound("mic", 500.0);
    toMicrophone.sendToVAD = true;
    const SoundOptions monitorOnly = rig.sound("monitor", 1300.0);
    rig.player.play(PlayerRig::handleOf("mic"), toMicrophone);
    rig.player.play(PlayerRig::handleOf("monitor"), monitorOnly);
    rig.runMonitor(2);
    std::vector<float> voice, monitor;
    for (int block = 0; block < 16; ++block) {
        // One call to process feeds both mixes, and each is then read once per block so that
        // neither queue builds up. The rig's buffers serve both reads, so the voice samples are
        // copied before the monitor read overwrites them.
        rig.player.process(256);
        rig.player.readVoiceMix(rig.left.data(), rig.right.data(), 256);
        voice.insert(voice.end(), rig.left.begin(), rig.left.begin() + 256);
        rig.player.readMonitorMix(rig.left.data(), rig.right.data(), 256);
        monitor.insert(monitor.end(), rig.left.begin(), rig.left.begin() + 256);
    }
    // More than 30 dB counts as clearly present, less than 3 dB as absent. The 1300 Hz tone must
    // be missing from the voice mix only; the monitor gets both.
    EXPECT_GT(toneProminenceDb(voice, 500.0, 400.0), 30.0);
    EXPECT_LT(toneProminenceDb(voice, 1300.0, 400.0), 3.0);
    EXPECT_GT(toneProminenceDb(monitor, 500.0, 400.0), 30.0);
    EXPECT_GT(toneProminenceDb(monitor, 1300.0, 400.0), 30.0);
}

TEST(SoundPlayer, AMutingSoundSilencesTheSoundsSentBeforeIt) {
    PlayerRig rig;
    for (const auto& [id, frequency] : {std::pair{"first", 500.0}, std::pair{"second", 900.0}}) {
        SoundOptions options = rig.sound(id, frequency);
        options.sendToVAD = true;
        rig.player.play(PlayerRig::handleOf(id), options);
    }
    // Both sounds have to be playing already, since the muting one acts on the sounds sent before
    // it.
    rig.runVoice(2);
    SoundOptions muting = rig.sound("muting", 1500.0);
    muting.sendToVAD = true;
    muting.muteOtherSounds = true;
    rig.player.play(PlayerRig::handleOf("muting"), muting);
    // The muting takes effect in this block, so its output is not part of the measurement.
    rig.runVoice(1);
    const std::vector<float> voice = rig.runVoice(16);
    EXPECT_GT(toneProminenceDb(voice, 1500.0, 400.0), 30.0);
    EXPECT_LT(toneProminenceDb(voice, 500.0, 400.0), 3.0);
    EXPECT_LT(toneProminenceDb(voice, 900.0, 400.0), 3.0);
}

TEST(SoundPlayer, LimitsEachSoundOnlyWhenSeveralPlay) {
    PlayerRig rig;
    // Two seconds are 375 blocks, so neither sound ends within the 100 blocks that run here.
    const SoundOptions loud = rig.sound("loud", 700.0, 2.0, 0.9f);
    rig.player.play(PlayerRig::handleOf("loud"), loud);
    const std::vector<float> alone = rig.runMonitor(40);
    // Alone, the sound keeps its full peak of 0.9. The first 16 blocks are left out so that only
    // its settled level counts.
    EXPECT_NEAR(peak(std::vector<float>(alone.begin() + 4096, alone.end())), 0.9, 0.01);
    const SoundOptions other = rig.sound("other", 1100.0, 2.0, 0.9f);
    rig.player.play(PlayerRig::handleOf("other"), other);
    // Of these 60 blocks the first 9600 frames are skipped below. That is 200 ms, ten times the
    // attack, so the limiter has settled.
    const std::vector<float> both = rig.runMonitor(60);
    // Each at about -7.93 dB + (reduction / 20 above it) after the 20 ms attack: well below the sum of 1.8.
    EXPECT_LT(peak(std::vector<float>(both.begin() + 9600, both.end())), 1.0);
}

TEST(SoundPlayer, ReadsTheMonitorMixWithZerosAfterWhatIsQueued) {
    PlayerRig rig;
    const SoundOptions options = rig.sound("tone", 440.0, 1.0, 0.9f);
    rig.player.play(PlayerRig::handleOf("tone"), options);
    rig.player.process(256);
    // The flush drops the 256 frames queued so far. Only the 100 from the next call remain, and a
    // read of 256 has to fill the other 156 with zeros.
    rig.player.flushMixes();
    rig.player.process(100);
    // Filling with 7 exposes any frame the read leaves untouched.
    std::vector<float> left(256, 7.0f), right(256, 7.0f);
    rig.player.readMonitorMix(left.data(), right.data(), 256);
    // A 440 Hz period is about 109 frames, so 100 frames are enough to contain a clear peak.
    EXPECT_GT(peak(std::vector<float>(left.begin(), left.begin() + 100)), 0.1);
    EXPECT_EQ(peak(std::vector<float>(left.begin() + 100, left.end())), 0.0);
    EXPECT_EQ(peak(std::vector<float>(right.begin() + 100, right.end())), 0.0);
}

TEST(SoundPlayer, PlayingAgainKeepsOneInstanceUnlessTheTagDiffers) {
    PlayerRig rig;
    SoundOptions options = rig.sound("tone", 440.0);
    const SoundHandle handle = PlayerRig::handleOf("tone");
    rig.player.play(handle, options);
    rig.runMonitor(1);
    rig.player.play(handle, options);
    rig.runMonitor(1);
    EXPECT_EQ(rig.player.getActiveCount(false), 1u);
    // Handle and file stay the same; the tag alone makes this a second instance beside the first.
    options.instanceTag = 1;
    rig.player.play(handle, options);
    rig.runMonitor(1);
    EXPECT_EQ(rig.player.getActiveCount(false), 2u);
}

TEST(SoundPlayer, StretchChangesPitchWithRateAndLengthWithTempo) {
    struct Case {
        float rate, tempo;
        double expectedFrequency;
    };
    // A rate of 1.5 raises 440 Hz to 660 Hz, while a tempo of 1.5 leaves the pitch at 440 Hz. The
    // search range of 300 to 900 Hz contains both.
    for (const Case& c : {Case{1.5f, 1.0f, 660.0}, Case{1.0f, 1.5f, 440.0}}) {
        PlayerRig rig;
        SoundOptions options = rig.sound("tone", 440.0, 2.0);
        options.rate = c.rate;
        options.tempo = c.tempo;
        rig.player.play(PlayerRig::handleOf("tone"), options);
        const std::vector<float> out = rig.runMonitor(40);
        // The first 4096 frames are dropped, so the stretch stage's start-up does not blur the
        // measured frequency.
        const std::vector<float> settled(out.begin() + 4096, out.end());
        EXPECT_NEAR(kestrane::dsp::testing::dominantFrequency(settled, rigSampleRate, 300.0, 900.0),
                    c.expectedFrequency, 3.0)
            << c.rate << " " << c.tempo;
    }
}

TEST(SoundPlayer, AnInstanceThatCannotStartIsReportedFailedAndTheBlockGoesOn) {
    PlayerRig rig;
    const SoundOptions good = rig.sound("good", 440.0);
    rig.player.play(PlayerRig::handleOf("good"), good);
    const auto empty = rig.folder.path() / "empty.wav";
    writeBytes(empty, makeFloatWav(1, rigSampleRate, {}));
    // The add throws, but the entry stays in the library without audio. That is why play accepts
    // it below, unlike a handle the library has never seen.
    EXPECT_ANY_THROW(rig.library.addSound("empty", empty, rigSampleRate));
    SoundOptions broken;
    broken.soundId = "broken";
    broken.fileHandle = makeSoundHandle("empty");  // in the library, never loaded
    ASSERT_TRUE(rig.player.play(PlayerRig::handleOf("broken"), broken));
    const std::vector<float> out = rig.runMonitor(16);
    EXPECT_GT(toneProminenceDb(out, 440.0, 400.0), 30.0);
    // The failure appears only when a block tries to start the sound: Created is followed by
    // Failed, and Ready is never reported.
    EXPECT_EQ(rig.commander.changesOf("broken"),
              reports("broken", {{State::None, State::Created}, {State::Created, State::Failed}}));
    // The failed instance is gone, and the good one still plays.
    EXPECT_EQ(rig.player.getActiveCount(true), 1u);
}

TEST(SoundPlayer, DoesNothingAfterShutdown) {
    PlayerRig rig;
    const SoundOptions options = rig.sound("tone", 440.0);
    rig.player.play(PlayerRig::handleOf("tone"), options);
    rig.runMonitor(1);
    rig.player.shutdown();
    // Shutdown itself ends the playing sound and reports it; no further block is run for that.
    EXPECT_EQ(rig.commander.changes().back(), (RecordedChange{"tone", State::Playing, State::Stopped}));
    // From here on process and the commands answer false instead of throwing, so late callers need
    // no check of their own.
    EXPECT_FALSE(rig.player.process(256));
    EXPECT_FALSE(rig.player.play(PlayerRig::handleOf("tone"), options));
    EXPECT_FALSE(rig.player.stopAll());
}

}  // namespace sound_player_test
