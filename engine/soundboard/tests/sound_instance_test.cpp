/*
 * These tests drive a SoundInstance directly, without a player: each takes a decoded entry from
 * the rig's library, constructs an instance on it and calls start before the first render. The
 * results are read from the instance's position, state and fade end, or from the changes the rig's
 * commander recorded. Where no reports are checked, the commander is simply null.
 */
#include "SoundboardRig.hpp"
#include "kestrane/soundboard/SoundInstance.hpp"

#include <gtest/gtest.h>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;

namespace sound_instance_test {

TEST(SoundInstance, BuildsAStretchStageOnlyForAnotherRateOrTempo) {
    PlayerRig rig;
    SoundOptions options = rig.sound("tone", 440.0, 1.0);
    const auto entry = rig.library.getSound(options.fileHandle);
    EXPECT_FALSE(SoundInstance(1, entry, nullptr, options).hasStretchStage());

    options.tempo = 1.5f;
    SoundInstance stretched(1, entry, nullptr, options);
    ASSERT_TRUE(stretched.hasStretchStage());
    EXPECT_FLOAT_EQ(stretched.getStretchStage()->getRatio(), 1.5f);
    ASSERT_TRUE(stretched.start());
    std::vector<float> left(256), right(256);
    stretched.render(left.data(), right.data(), 0.0f, 256);
    // The first block feeds 1.5 x 256 + 4608 input frames, in whole renders of 256.
    EXPECT_EQ(stretched.getPosition(), 20u * 256u);
}

TEST(SoundInstance, AStretchedSoundTakenUpAgainAfterItsEndPlaysWholeAgain) {
    PlayerRig rig;
    SoundOptions options = rig.sound("tone", 440.0, 0.1);
    options.rate = 1.5f;
    options.tempo = 0.8f;
    SoundInstance instance(1, rig.library.getSound(options.fileHandle), nullptr, options);
    std::vector<float> left(256), right(256);
    // Frames rendered until the sound stops on its own.
    auto playedFrames = [&] {
        std::size_t frames = 0;
        // The cap of 48000 frames ends the loop if the sound never stops. The count grows by whole
        // blocks, so a partly filled last block counts as 256.
        for (; frames < 48000 && instance.getState() == SoundPlayState::Playing; frames += left.size()) {
            std::fill(left.begin(), left.end(), 0.0f);
            instance.render(left.data(), right.data(), 0.0f, left.size());
        }
        return frames;
    };
    ASSERT_TRUE(instance.start());
    const std::size_t first = playedFrames();
    // Rate and tempo multiply to 1.2, so 4800 input frames last about 4000. The tolerance is two
    // blocks.
    EXPECT_NEAR(static_cast<double>(first), 4800.0 / 1.2, 512.0);
    // Reusing makes the ended instance ready for another start. The count must then match exactly:
    // input or output left in the stretch stage from the first run could change it.
    instance.reuse(options);
    ASSERT_TRUE(instance.start());
    EXPECT_EQ(playedFrames(), first);
}

TEST(SoundInstance, AFadeOutEndsTheFadesLengthAfterTheCurrentFrameOrAtTheEnd) {
    PlayerRig rig;
    const SoundOptions options = rig.sound("tone", 440.0, 0.1);  // 4800 frames at 48 kHz
    SoundInstance instance(1, rig.library.getSound(options.fileHandle), nullptr, options);
    ASSERT_TRUE(instance.start());
    std::vector<float> left(1000), right(1000);
    instance.render(left.data(), right.data(), 0.0f, 1000);
    instance.beginFadeOut();
    EXPECT_EQ(instance.getFadeEnd(), 1000u + 96u);  // 2 ms

    SoundInstance nearEnd(2, rig.library.getSound(options.fileHandle), nullptr, options);
    ASSERT_TRUE(nearEnd.start());
    std::fill(left.begin(), left.end(), 0.0f);
    // Four blocks of 1000 and one of 780 put the instance at frame 4780, 20 frames before the end.
    // A full fade would run to 4876, so its end is held at 4800.
    for (int i = 0; i < 4; ++i)
        nearEnd.render(left.data(), right.data(), 0.0f, 1000);
    std::vector<float> rest(780), restRight(780);
    nearEnd.render(rest.data(), restRight.data(), 0.0f, 780);
    nearEnd.beginFadeOut();
    EXPECT_EQ(nearEnd.getFadeEnd(), 4800u);
}

TEST(SoundInstance, PausingAndResumingReportTwice) {
    PlayerRig rig;
    const SoundOptions options = rig.sound("tone", 440.0);
    SoundInstance instance(1, rig.library.getSound(options.fileHandle), &rig.commander, options);
    instance.announce();
    ASSERT_TRUE(instance.start());
    // Announcing and starting may report changes of their own; clearing them leaves just the pause
    // and the resume to compare.
    rig.commander.clear();
    instance.pauseOrResume(true);
    instance.pauseOrResume(false);
    const std::vector<RecordedChange> expected{{"tone", SoundPlayState::Playing, SoundPlayState::Paused},
                                               {"tone", SoundPlayState::Paused, SoundPlayState::Playing}};
    EXPECT_EQ(rig.commander.changes(), expected);
}

}  // namespace sound_instance_test
