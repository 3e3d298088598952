// Sounds started on the audio thread from the player's pool of instances.
#include "SoundboardRig.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;
using kestrane::testing::allocationsDuring;
using State = SoundPlayState;

namespace {

constexpr const char* exhausted = "A sound was not started: every instance of its player's pool is in use";

// A pooled play of the rig's sound `id` (a new sine file of `seconds`).
bool playPooled(PlayerRig& rig, const std::string& id, double seconds = 1.0) {
    SoundOptions options = rig.sound(id, 440.0, seconds);
    return rig.player.playFromPool(PlayerRig::handleOf(id), rig.library.getSound(options.fileHandle), options);
}

TEST(SoundPool, APlayPastThePoolIsRefusedAndLoggedUntilASoundEnds) {
    EngineLogCapture log;
    PlayerRig rig;
    rig.player.reservePool(2);
    ASSERT_TRUE(playPooled(rig, "first", 0.05));
    ASSERT_TRUE(playPooled(rig, "second"));
    EXPECT_FALSE(playPooled(rig, "third"));
    kestrane::core::EngineLog::flushQueued();
    EXPECT_TRUE(log.contains(exhausted));
    EXPECT_GT(peak(rig.runMonitor(12)), 0.4);  // the first sound ends on its own

    EXPECT_TRUE(playPooled(rig, "fourth"));
    rig.runMonitor(1);
    EXPECT_TRUE(rig.player.isPlaying(PlayerRig::handleOf("second")));
    EXPECT_TRUE(rig.player.isPlaying(PlayerRig::handleOf("fourth")));
    // A recycled instance reports its new play from the start, as a new one would.
    const std::vector<RecordedChange> whole = {{"fourth", State::None, State::Created},
                                               {"fourth", State::Created, State::Ready},
                                               {"fourth", State::Ready, State::Playing}};
    EXPECT_EQ(rig.commander.changesOf("fourth"), whole);
    EXPECT_TRUE(rig.commander.changesOf("third").empty());
    EXPECT_EQ(rig.commander.changesOf("first").back(), (RecordedChange{"first", State::Playing, State::Stopped}));
}

TEST(SoundPool, CommandsQueuedBeforeAPooledPlayApplyFirst) {
    PlayerRig rig;
    rig.player.reservePool(2);
    ASSERT_TRUE(playPooled(rig, "old"));
    rig.runMonitor(1);
    ASSERT_TRUE(rig.player.stopAll());
    ASSERT_TRUE(playPooled(rig, "new"));
    rig.runMonitor(1);
    EXPECT_FALSE(rig.player.isPlaying(PlayerRig::handleOf("old")));
    EXPECT_TRUE(rig.player.isPlaying(PlayerRig::handleOf("new")));
}

TEST(SoundPool, PlaysItCannotStartAreRefusedWithoutAReport) {
    struct Case {
        const char* name;
        std::function<void(PlayerRig&, SoundOptions&, std::shared_ptr<VSoundEntry>&)> change;
    };
    const Case cases[] = {
        {"needs a stretch stage", [](PlayerRig&, SoundOptions& options, std::shared_ptr<VSoundEntry>&) { options.tempo = 1.5f; }},
        {"no entry", [](PlayerRig&, SoundOptions&, std::shared_ptr<VSoundEntry>& entry) { entry.reset(); }},
        {"player shut down", [](PlayerRig& rig, SoundOptions&, std::shared_ptr<VSoundEntry>&) { rig.player.shutdown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig;
        rig.player.reservePool(1);
        SoundOptions options = rig.sound("sound", 440.0);
        std::shared_ptr<VSoundEntry> entry = rig.library.getSound(options.fileHandle);
        c.change(rig, options, entry);
        EXPECT_FALSE(rig.player.playFromPool(PlayerRig::handleOf("sound"), entry, options));
        rig.runMonitor(1);
        EXPECT_TRUE(rig.commander.changes().empty());
    }
}

TEST(SoundPool, StartingEndingAndStartingAgainAllocatesNothing) {
    BasicPlayerRig<CountingCommander> rig;
    rig.player.reservePool(4);
    const SoundOptions shortSound = rig.sound("short", 440.0, 0.02);
    const std::shared_ptr<VSoundEntry> entry = rig.library.getSound(shortSound.fileHandle);

    // A play every block: four overlap, the oldest end on their own, every eighth block all are stopped.
    auto run = [&](SoundHandle from, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            SoundOptions options = shortSound;
            rig.player.playFromPool(from + static_cast<SoundHandle>(b), entry, options);
            if (b % 8 == 7) {
                rig.player.stopAll();
            }
            rig.player.process(256);
            rig.player.readMonitorMix(rig.left.data(), rig.right.data(), 256);
        }
    };
    run(1, 8);
    const int warmedReports = rig.commander.reports;
    EXPECT_EQ(allocationsDuring([&] { run(100, 40); }), 0u);
    EXPECT_EQ(rig.commander.reports - warmedReports, 4 * 40);  // created, ready, playing and stopped for each
}

}  // namespace
