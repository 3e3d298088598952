/*
 * Drives the soundboard as its control side does, by sound id and file path, and checks its
 * outputs, reports and library. The tests run on one thread: a command is given, the rig runs some
 * blocks so that it takes effect, and then the state or the mix is examined. Without a block in
 * between, a play or pause has not yet reached the player. Time for the library moves only when a
 * test advances the rig's clock, so the release of files does not depend on how fast the test
 * runs.
 */
#include "SoundboardRig.hpp"
#include "kestrane/core/Exceptions.hpp"

#include <gtest/gtest.h>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
using State = SoundPlayState;

namespace soundboard_test {

// One block runs after each play, pause, resume and stop, so each shows up as a change of its own.
// The calls answer with the sound's handle, or with 0 when there is no such sound to control.
TEST(Soundboard, ControlsSoundsByIdAndReportsInOrder) {
    SoundboardRig rig;
    EXPECT_EQ(rig.soundboard.pauseSound("tone"), 0u) << "never played";
    const SoundHandle handle = rig.play("tone", rig.sine("tone.wav", 440.0));
    EXPECT_EQ(handle, makeSoundHandle("tone"));
    rig.runVoice(1);
    EXPECT_EQ(rig.soundboard.pauseSound("tone"), handle);
    rig.runVoice(1);
    EXPECT_EQ(rig.soundboard.resumeSound("tone"), handle);
    rig.runVoice(1);
    // A change of volume is accepted like the other commands but adds nothing to the reported
    // changes.
    EXPECT_EQ(rig.soundboard.setSoundVolume("tone", 0.5f), handle);
    EXPECT_EQ(rig.soundboard.stopSound("tone"), handle);
    rig.runVoice(1);
    // The id was known until the last block, but the sound has stopped, so there is nothing left
    // to control.
    EXPECT_EQ(rig.soundboard.stopSound("tone"), 0u);
    const std::vector<RecordedChange> expected{
        {"tone", State::None, State::Created},   {"tone", State::Created, State::Ready},
        {"tone", State::Ready, State::Playing},  {"tone", State::Playing, State::Paused},
        {"tone", State::Paused, State::Playing}, {"tone", State::Playing, State::Stopped}};
    EXPECT_EQ(rig.commander.changes(), expected);
}

TEST(Soundboard, StopAllStopsEverySound) {
    SoundboardRig rig;
    rig.play("a", rig.sine("a.wav", 440.0));
    rig.play("b", rig.sine("b.wav", 660.0));
    rig.runVoice(1);
    EXPECT_EQ(rig.soundboard.player().getActiveCount(false), 2u);
    EXPECT_TRUE(rig.soundboard.stopAllSounds());
    rig.runVoice(2);
    EXPECT_EQ(rig.soundboard.player().getActiveCount(true), 0u);
    EXPECT_EQ(rig.commander.changesOf("a").back().current, State::Stopped);
    EXPECT_EQ(rig.commander.changesOf("b").back().current, State::Stopped);
}

// The library must tell files apart by their whole path. If it went by the name alone, the second
// sound would play the first one's 400 Hz tone and the library would hold one entry.
TEST(Soundboard, FilesOfOneNameInDifferentFoldersAreDifferentSounds) {
    SoundboardRig rig;
    rig.play("low", rig.sine("low/sound.wav", 400.0));
    rig.play("high", rig.sine("high/sound.wav", 1000.0));
    rig.runVoice(2);
    const std::vector<float> mix = rig.runVoice(16);
    EXPECT_GT(toneProminenceDb(mix, 400.0, 300.0), 25.0);
    EXPECT_GT(toneProminenceDb(mix, 1000.0, 300.0), 25.0);
    EXPECT_EQ(rig.soundboard.library().size(), 2u);
}

// The three ids share one entry in the library, yet the player counts three separate sounds.
TEST(Soundboard, DecodesAFileOnceForEveryIdThatPlaysIt) {
    SoundboardRig rig;
    const auto path = rig.sine("shared.wav", 440.0);
    for (const char* id : {"one", "two", "three"})
        EXPECT_NE(rig.play(id, path), 0u);
    rig.runVoice(1);
    EXPECT_EQ(rig.soundboard.library().size(), 1u);
    EXPECT_EQ(rig.soundboard.player().getActiveCount(false), 3u);
}

TEST(Soundboard, LimiterHoldsThirtyTwoLoudSoundsBelowFullScale) {
    SoundboardRig rig;
    for (int i = 0; i < 32; ++i) {
        const std::string id = "loud" + std::to_string(i);
        // The tones run from 200 Hz to 200 + 97 * 31 = 3207 Hz, each at full amplitude, so
        // unlimited peaks could add up to far more than 1.
        rig.play(id, rig.sine(id + ".wav", 200.0 + 97.0 * i, 2.0, 1.0f));
    }
    // Without a limiter, 32 full-scale sines would sit at the clamp all the time.
    const std::vector<float> mix = rig.runVoice(100);
    // The first 12000 samples are left out because the limiter needs time to settle after all the
    // sounds start together.
    const std::vector<float> settled(mix.begin() + 12000, mix.end());
    EXPECT_LT(peak(settled), 0.9);
    // The lower bound keeps a limiter that silences everything from passing.
    EXPECT_GT(peak(settled), 0.1);
}

TEST(Soundboard, AMuteVoiceSoundMutesTheVoiceWhileItPlays) {
    SoundboardRig rig;
    const auto path = rig.sine("mute.wav", 440.0, 0.05);
    rig.soundboard.playSound("mute", path, false, false, true, 1.0f, true, true, rigSampleRate);
    // The play is still queued here; muting begins with the block that starts the sound.
    EXPECT_FALSE(rig.soundboard.isVoiceMuted());
    rig.runVoice(1);
    EXPECT_TRUE(rig.soundboard.isVoiceMuted());
    rig.runVoice(10);  // 0.05 s is under 10 blocks
    EXPECT_FALSE(rig.soundboard.isVoiceMuted());
}

TEST(Soundboard, MonitorOnlySoundsAndDisabledMonitoringLeaveTheOtherOutputAlone) {
    SoundboardRig rig;
    rig.play("monitor", rig.sine("monitor.wav", 440.0), false);
    // The voice carries a constant 0.1, so a peak of exactly that shows that nothing was added to
    // it.
    const std::vector<float> voice = rig.runVoice(8, 0.1f);
    EXPECT_NEAR(peak(voice), 0.1, 1e-6) << "the sound is not in the voice mix";

    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    rig.soundboard.process(256);
    rig.soundboard.pullSamples(left.data(), right.data(), 256);
    EXPECT_GT(peak(left), 0.1);
    rig.soundboard.setEnabled(false);
    // The buffers still hold the sound of the pull before. A peak of 0 therefore means that a
    // disabled soundboard writes silence over them and does not just leave them alone.
    rig.soundboard.process(256);
    rig.soundboard.pullSamples(left.data(), right.data(), 256);
    EXPECT_EQ(peak(left), 0.0);
    EXPECT_EQ(peak(right), 0.0);
}

TEST(Soundboard, AfterTheLastSoundTheVoicePassesUnchanged) {
    SoundboardRig rig;
    rig.play("short", rig.sine("short.wav", 440.0, 0.02));
    rig.runVoice(8, 0.9f);
    // The comparison that follows is exact, so once the sound is over neither the mix nor the
    // limiter may alter a sample, not even by rounding.
    const std::vector<float> after = rig.runVoice(4, 0.9f);
    for (float sample : after)
        ASSERT_EQ(sample, 0.9f);
}

TEST(Soundboard, FadeFlagSwitchesBothFades) {
    SoundboardRig rig;
    const auto path = rig.sine("tone.wav", 440.0);
    for (const bool fade : {false, true}) {
        const std::string id = fade ? "faded" : "plain";
        rig.soundboard.playSound(id, path, false, false, false, 1.0f, true, fade, rigSampleRate);
        rig.runVoice(1);
        // The options are read from the player after one block, when the play has been applied.
        const SoundOptions& options = rig.soundboard.player().getSoundOptions(makeSoundHandle(id));
        EXPECT_EQ(options.fadeIn.enabled, fade);
        EXPECT_EQ(options.fadeOut.enabled, fade);
        // The duration is set in both cases; the flag changes only whether the fades are enabled.
        EXPECT_FLOAT_EQ(options.fadeOut.duration, 0.002f);
    }
}

TEST(Soundboard, ReleasesADecodedFileFifteenSecondsAfterItsLastUse) {
    SoundboardRig rig;
    rig.play("short", rig.sine("short.wav", 440.0, 0.02));
    // The 0.02 s sound ends within these blocks, while the clock stands still, so its last use
    // falls at the starting time.
    rig.runVoice(8);
    // The two steps test the boundary: after 14 seconds the file is kept, and at exactly 15 it is
    // released.
    rig.clock.now += 14;
    EXPECT_EQ(rig.soundboard.purgeExpiredSounds(), 0u);
    rig.clock.now += 1;
    EXPECT_EQ(rig.soundboard.purgeExpiredSounds(), 1u);
    EXPECT_EQ(rig.soundboard.library().size(), 0u);
}

TEST(Soundboard, PassesOnFileFailures) {
    SoundboardRig rig;
    // A file that cannot be found is reported by an exception that passes through the play call,
    // not by a handle of 0.
    EXPECT_THROW(rig.play("missing", rig.folder.path() / "missing.wav"), kestrane::exceptions::FileNotFoundException);
}

}  // namespace soundboard_test
