// Sounds started on the audio thread from the player's pool of instances.
#include "SoundboardRig.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
using kestrane::testing::allocationsDuring;
using State = SoundPlayState;

namespace sound_pool_test {

// The tests search for this text only after flushing the engine log's queue, because a refused
// play does not write its entry directly.
constexpr const char* exhausted = "A sound was not started: every instance of its player's pool is in use";

// A pooled play of the rig's sound `id` (a new sine file of `seconds`).
bool playPooled(PlayerRig& rig, const std::string& id, double seconds = 1.0) {
    // The entry is looked up here and handed over with the options, so the pooled play itself has
    // no file to find or decode.
    SoundOptions options = rig.sound(id, 440.0, seconds);
    return rig.player.playFromPool(PlayerRig::handleOf(id), rig.library.getSound(options.fileHandle), options);
}

// The pool holds two instances, so the third play is refused while both are busy, and the fourth
// succeeds only because the first sound has ended by then.
TEST(SoundPool, APlayPastThePoolIsRefusedAndLoggedUntilASoundEnds) {
    EngineLogCapture log;
    PlayerRig rig;
    rig.player.reservePool(2);
    ASSERT_TRUE(playPooled(rig, "first", 0.05));
    ASSERT_TRUE(playPooled(rig, "second"));
    EXPECT_FALSE(playPooled(rig, "third"));
    // Without this flush the refusal could still be waiting in the log's queue when the capture is
    // searched.
    kestrane::core::EngineLog::flushQueued();
    EXPECT_TRUE(log.contains(exhausted));
    EXPECT_GT(peak(rig.runMonitor(12)), 0.4);  // the first sound ends on its own

    // This play finds an instance only if a sound that ran out gives its own back; nothing in this
    // test sends a stop.
    EXPECT_TRUE(playPooled(rig, "fourth"));
    rig.runMonitor(1);
    EXPECT_TRUE(rig.player.isPlaying(PlayerRig::handleOf("second")));
    EXPECT_TRUE(rig.player.isPlaying(PlayerRig::handleOf("fourth")));
    // A recycled instance reports its new play from the start, as a new one would.
    const std::vector<RecordedChange> whole = {{"fourth", State::None, State::Created},
                                               {"fourth", State::Created, State::Ready},
                                               {"fourth", State::Ready, State::Playing}};
    EXPECT_EQ(rig.commander.changesOf("fourth"), whole);
    // A refused play leaves no trace with the commander, not even a Created.
    EXPECT_TRUE(rig.commander.changesOf("third").empty());
    // A sound that runs out goes from Playing straight to Stopped, without passing through
    // Stopping.
    EXPECT_EQ(rig.commander.changesOf("first").back(), (RecordedChange{"first", State::Playing, State::Stopped}));
}

// A pooled play starts directly while stops and the like wait in a queue. If the new play did not
// apply that queue first, the older stop would reach it in the next block and end it.
TEST(SoundPool, CommandsQueuedBeforeAPooledPlayApplyFirst) {
    PlayerRig rig;
    rig.player.reservePool(2);
    ASSERT_TRUE(playPooled(rig, "old"));
    rig.runMonitor(1);
    // No block runs between this stop and the next play, so the stop is still queued when the play
    // comes in.
    ASSERT_TRUE(rig.player.stopAll());
    ASSERT_TRUE(playPooled(rig, "new"));
    rig.runMonitor(1);
    EXPECT_FALSE(rig.player.isPlaying(PlayerRig::handleOf("old")));
    EXPECT_TRUE(rig.player.isPlaying(PlayerRig::handleOf("new")));
}

// Each case spoils one thing about a play that would otherwise start. The answer has to be false,
// and the commander must hear nothing.
TEST(SoundPool, PlaysItCannotStartAreRefusedWithoutAReport) {
    struct Case {
        // The change gets the rig, the options and the entry by reference, so a case can alter any
        // of them just before the play.
        const char* name;
        std::function<void(PlayerRig&, SoundOptions&, std::shared_ptr<VSoundEntry>&)> change;
    };
    const Case cases[] = {
        {"needs a stretch stage",
         [](PlayerRig&, SoundOptions& options, std::shared_ptr<VSoundEntry>&) { options.tempo = 1.5f; }},
        {"a tempo beyond the stages' range",
         [](PlayerRig& rig, SoundOptions& options, std::shared_ptr<VSoundEntry>&) {
             // A stretching instance at the right sample rate is reserved first, which leaves the
             // tempo as the only ground for refusal.
             rig.player.reserveStretchPool(1, rigSampleRate);
             options.tempo = 12.0f;
         }},
        {"another sample rate than the stages'",
         [](PlayerRig& rig, SoundOptions& options, std::shared_ptr<VSoundEntry>&) {
             // A rate of 0.5 needs a stretching instance, and the one reserved here is set up for
             // half the sample rate of the sound.
             rig.player.reserveStretchPool(1, rigSampleRate / 2);
             options.rate = 0.5f;
         }},
        {"no entry", [](PlayerRig&, SoundOptions&, std::shared_ptr<VSoundEntry>& entry) { entry.reset(); }},
        {"player shut down",
         [](PlayerRig& rig, SoundOptions&, std::shared_ptr<VSoundEntry>&) { rig.player.shutdown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig;
        // A free plain instance is there from the start, so no case is refused merely because
        // nothing was reserved.
        rig.player.reservePool(1);
        SoundOptions options = rig.sound("sound", 440.0);
        std::shared_ptr<VSoundEntry> entry = rig.library.getSound(options.fileHandle);
        c.change(rig, options, entry);
        EXPECT_FALSE(rig.player.playFromPool(PlayerRig::handleOf("sound"), entry, options));
        // Running a block gives a late start or report the chance to show up before the list is
        // checked.
        rig.runMonitor(1);
        EXPECT_TRUE(rig.commander.changes().empty());
    }
}

// The commander only counts, since one that keeps a list of changes would allocate as the list
// grew and spoil the measurement.
TEST(SoundPool, StartingEndingAndStartingAgainAllocatesNothing) {
    BasicPlayerRig<CountingCommander> rig;
    rig.player.reservePool(4);
    // At 0.02 s a play is over within four blocks, so a pool of four is enough for a new play in
    // every block.
    const SoundOptions shortSound = rig.sound("short", 440.0, 0.02);
    const std::shared_ptr<VSoundEntry> entry = rig.library.getSound(shortSound.fileHandle);

    // A play every block: four overlap, the oldest end on their own, every eighth block all are stopped.
    auto run = [&](SoundHandle from, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            SoundOptions options = shortSound;
            // Each play gets its own handle, 1 to 8 in the warm-up and 100 to 139 in the measured
            // run. The result is not checked here; a refused play would show as missing reports at
            // the end.
            rig.player.playFromPool(from + static_cast<SoundHandle>(b), entry, options);
            // The stop falls on b = 7, 15, 23 and so on, and is queued before process, so that
            // same block applies it. Both runs, of 8 and 40 blocks, end on such a block, so no
            // sound is left over to report later.
            if (b % 8 == 7) {
                rig.player.stopAll();
            }
            rig.player.process(256);
            rig.player.readMonitorMix(rig.left.data(), rig.right.data(), 256);
        }
    };
    // This warm-up runs outside the measurement and ends with all sounds stopped, so its reports
    // do not leak into the count that follows.
    run(1, 8);
    const int warmedReports = rig.commander.reports;
    EXPECT_EQ(allocationsDuring([&] { run(100, 40); }), 0u);
    // With 40 plays of four reports each, the difference is 160 exactly; a refused play or a
    // doubled report would change it.
    EXPECT_EQ(rig.commander.reports - warmedReports, 4 * 40);  // created, ready, playing and stopped for each
}

// A pooled play of `options` through the rig's player.
bool playPooled(PlayerRig& rig, const std::string& id, SoundOptions options) {
    // The file comes from the options and the handle from the id, so one file can be played under
    // several ids, as with "stretched again".
    return rig.player.playFromPool(PlayerRig::handleOf(id), rig.library.getSound(options.fileHandle), options);
}

// Rate scales the pitch, and rate and tempo together scale the speed: the frequency is 440 * rate
// and the length 1 / (rate * tempo). Rate 4 with tempo 0.25 therefore gives 1760 Hz for 1 s, and
// rate 0.5 with tempo 1 gives 220 Hz for 2 s.
TEST(SoundPool, StretchedPlaysChangePitchWithRateAndLengthWithBoth) {
    struct Case {
        float rate, tempo;
        std::size_t blockFrames;
        double frequency, seconds;
    };
    // A one-second 440 Hz tone.
    const Case cases[] = {
        {2.0f, 1.0f, 256, 880.0, 0.5},    {1.0f, 2.0f, 256, 440.0, 0.5}, {0.5f, 1.0f, 256, 220.0, 2.0},
        {1.0f, 0.5f, 256, 440.0, 2.0},    {2.0f, 0.5f, 256, 880.0, 1.0}, {0.5f, 2.0f, 4096, 220.0, 1.0},
        {4.0f, 0.25f, 4096, 1760.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "rate " << c.rate << " tempo " << c.tempo << " blocks of " << c.blockFrames);
        PlayerRig rig;
        // No plain instances are reserved, so each case has to run on the one stretching instance.
        rig.player.reserveStretchPool(1, rigSampleRate);
        SoundOptions options = rig.sound("tone", 440.0, 1.0);
        options.rate = c.rate;
        options.tempo = c.tempo;
        ASSERT_TRUE(playPooled(rig, "tone", options));
        // Three seconds are rendered whatever the block size; the longest case lasts 2 s, which
        // leaves a second in which the sound must end.
        const auto blocks = static_cast<int>(3.0 * rigSampleRate / static_cast<double>(c.blockFrames));
        const std::vector<float> out = rig.runMonitor(blocks, c.blockFrames);
        EXPECT_EQ(rig.player.getActiveCount(true), 0u) << "the sound never ended";
        // The search runs from the back to the last sample above 0.01. The distance from there to
        // rend is that sample's index plus one, so silence after the sound is not counted in its
        // length.
        const auto last =
            std::find_if(out.rbegin(), out.rend(), [](float sample) { return std::fabs(sample) > 0.01f; });
        const double seconds = static_cast<double>(out.rend() - last) / rigSampleRate;
        // The tolerance is 3 % plus 30 ms: 0.045 s for a length of 0.5 s and 0.09 s for 2 s.
        EXPECT_NEAR(seconds, c.seconds, 0.03 * c.seconds + 0.03);
        // The 4096 samples around the middle keep the start and the end of the sound out of the
        // pitch measurement.
        const auto middle = out.begin() + static_cast<std::ptrdiff_t>(seconds * rigSampleRate / 2);
        const std::vector<float> window(middle - 2048, middle + 2048);
        // The search covers 0.7 to 1.4 times the expected pitch. For 880 Hz that is 616 to 1232
        // Hz, so a tone left at 440 Hz lies outside it and cannot pass.
        EXPECT_NEAR(
            kestrane::dsp::testing::dominantFrequency(window, rigSampleRate, 0.7 * c.frequency, 1.4 * c.frequency),
            c.frequency, 0.01 * c.frequency);
    }
}

// One plain and one stretching instance are reserved. A stretched play must not fall back on the
// plain one, while a plain play may use either.
TEST(SoundPool, StretchedPlaysTakeOnlyStretchingInstancesAndPlainOnesTakeThemLast) {
    EngineLogCapture log;
    PlayerRig rig;
    rig.player.reservePool(1);
    rig.player.reserveStretchPool(1, rigSampleRate);
    SoundOptions stretched = rig.sound("stretched", 440.0);
    stretched.rate = 1.5f;
    ASSERT_TRUE(playPooled(rig, "stretched", stretched));
    // The plain instance is still free here, so the refusal shows that a stretched play does not
    // take it.
    EXPECT_FALSE(playPooled(rig, "stretched again", stretched));
    kestrane::core::EngineLog::flushQueued();
    EXPECT_TRUE(log.contains(exhausted));
    rig.player.stopAll();

    ASSERT_TRUE(playPooled(rig, "plain"));
    ASSERT_TRUE(playPooled(rig, "plain too"));  // on the stretching instance, freed by the stop
    // The stretching instance now carries a plain sound, and a stretched play does not push it
    // out.
    EXPECT_FALSE(playPooled(rig, "stretched", stretched));
    rig.runMonitor(1);
    EXPECT_TRUE(rig.player.isPlaying(PlayerRig::handleOf("plain too")));
    EXPECT_FALSE(rig.player.isPlaying(PlayerRig::handleOf("stretched")));
}

// There is no warm-up, so reserving the pools has to provide all the memory that stretching needs,
// including for the first block.
TEST(SoundPool, StretchedPlaysAllocateNothingAtAnyRateTempoAndBlockSize) {
    BasicPlayerRig<CountingCommander> rig;
    rig.player.reservePool(2);
    rig.player.reserveStretchPool(3, rigSampleRate);
    const SoundOptions shortSound = rig.sound("short", 440.0, 0.05);
    const std::shared_ptr<VSoundEntry> entry = rig.library.getSound(shortSound.fileHandle);
    struct Setting {
        float rate, tempo;
    };
    // The length changes by 1 / (rate * tempo), so the first setting makes the sound 100 times as
    // long and the second a hundredth. The setting of 1 and 1 plays without stretching.
    const Setting settings[] = {{0.1f, 0.1f},  {10.0f, 10.0f}, {0.1f, 10.0f}, {10.0f, 0.1f}, {1.0f, 1.0f},
                                {0.37f, 2.9f}, {6.5f, 0.45f},  {1.0f, 7.0f},  {0.2f, 1.0f}};
    // The peak is kept so that the test cannot pass on silence.
    float loudest = 0.0f;
    // A play every block, stretched one way or another or not at all, in blocks of several sizes; every
    // seventh block all are stopped, so that the stages are retuned while others play.
    auto run = [&](SoundHandle from, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            SoundOptions options = shortSound;
            const Setting& setting = settings[static_cast<std::size_t>(b) % std::size(settings)];
            options.rate = setting.rate;
            options.tempo = setting.tempo;
            // The result is ignored: slow settings hold their instances for long, and a play
            // refused for want of one must not allocate either.
            rig.player.playFromPool(from + static_cast<SoundHandle>(b), entry, options);
            if (b % 7 == 6) {
                rig.player.stopAll();
            }
            // The rig's buffers have to hold the larger size, 4096 frames.
            const std::size_t frames = b % 3 == 0 ? 4096 : 256;
            rig.player.process(frames);
            rig.player.readMonitorMix(rig.left.data(), rig.right.data(), frames);
            for (std::size_t i = 0; i < frames; ++i) {
                loudest = std::max(loudest, std::fabs(rig.left[i]));
            }
        }
    };
    // There are 3 * 9 * 7 = 189 blocks. As 9 and 7 share no factor, the stop in every seventh
    // block falls on each of the nine settings three times.
    EXPECT_EQ(allocationsDuring([&] { run(1, 3 * static_cast<int>(std::size(settings)) * 7); }), 0u);
    EXPECT_GT(loudest, 0.3f);
}

// The calls ending in Now act before they return instead of waiting in the queue for a block. They
// still apply what was queued earlier first, so the order of the commands holds.
TEST(SoundPool, TheOwnersStopsAndFadeOutsApplyAtOnceAfterWhatWasQueuedEvenWithTheQueueFull) {
    PlayerRig rig;
    rig.player.reservePool(3);
    ASSERT_TRUE(playPooled(rig, "a"));
    ASSERT_TRUE(playPooled(rig, "b"));
    ASSERT_TRUE(playPooled(rig, "c"));
    rig.runMonitor(1);
    const SoundHandle a = PlayerRig::handleOf("a");
    const SoundHandle b = PlayerRig::handleOf("b");
    ASSERT_TRUE(rig.player.pause(b));
    // No block runs here, so nothing empties the queue, and setVolume returns false once there is
    // no room. The pause of b sits ahead of all these entries.
    while (rig.player.setVolume(a, 0.5f)) {}
    EXPECT_FALSE(rig.player.stopAll());  // the queue is full

    // A handle that has no sound gives false.
    EXPECT_FALSE(rig.player.fadeOutNow(PlayerRig::handleOf("nothing")));
    ASSERT_TRUE(rig.player.fadeOutNow(a));
    // The queued pause came first; the fade-out is under way before the next block.
    EXPECT_EQ(rig.commander.changesOf("b").back(), (RecordedChange{"b", State::Playing, State::Paused}));
    EXPECT_EQ(rig.commander.changesOf("a").back(), (RecordedChange{"a", State::Playing, State::Stopping}));
    SoundPlayStateSnapshot snapshot;
    rig.player.readPlayState(snapshot);
    // The slots follow the order in which the plays were started. The slot of a shows handle 0 and
    // Stopped although its fade-out is still running, and b and c stay in their places.
    const std::pair<SoundHandle, State> expected[] = {
        {0, State::Stopped}, {b, State::Paused}, {PlayerRig::handleOf("c"), State::Playing}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {  // a, fading out, is not listed
        EXPECT_EQ(std::make_pair(snapshot[i].handle, snapshot[i].state), expected[i]) << i;
    }

    // The last changes are read straight after this call with no block in between, so the stop and
    // its reports must happen within it.
    ASSERT_TRUE(rig.player.stopAllNow());
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_EQ(rig.commander.changesOf(id).back().current, State::Stopped) << id;
    }
    rig.player.shutdown();
    // After the shutdown the call is refused.
    EXPECT_FALSE(rig.player.stopAllNow());
}

}  // namespace sound_pool_test
