#include "kestrane/audioagent/AudioStreamWatchdog.hpp"

#include "kestrane/testing/Eventually.hpp"
#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <thread>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

TEST(AudioStreamWatchdog, ReactsAgainEveryPeriodWhileTheStreamIsSilent) {
    std::atomic<std::int64_t> heartbeat{0};
    std::atomic<int> reactions{0};
    std::atomic<std::int64_t> lastElapsed{0};
    AudioStreamWatchdog watchdog(heartbeat, {50, 10}, [&](std::int64_t elapsed) {
        lastElapsed = elapsed;
        ++reactions;
    });
    watchdog.start();
    ASSERT_TRUE(eventually([&] { return reactions.load() >= 3; }));
    EXPECT_GT(lastElapsed.load(), 50);
}

TEST(AudioStreamWatchdog, LeavesABeatingStreamAloneAndCountsSilenceFromTheStart) {
    // The heartbeat was never written (0): a stream whose first block is late is not silent yet.
    std::atomic<std::int64_t> heartbeat{0};
    std::atomic<int> reactions{0};
    AudioStreamWatchdog watchdog(heartbeat, {2000, 10}, [&](std::int64_t) { ++reactions; });
    watchdog.start();
    std::atomic<bool> beating{true};
    std::thread stream([&] {
        while (beating) {
            heartbeat.exchange(steadyNowMs());
            std::this_thread::sleep_for(5ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    beating = false;
    stream.join();
    EXPECT_EQ(reactions.load(), 0);
}

TEST(AudioStreamWatchdog, ReactionMayStopItsOwnWatchdogAndALaterStartRunsAgain) {
    std::atomic<std::int64_t> heartbeat{0};
    std::atomic<int> reactions{0};
    AudioStreamWatchdog* self = nullptr;
    AudioStreamWatchdog watchdog(heartbeat, {20, 5}, [&](std::int64_t) {
        ++reactions;
        self->stop();
    });
    self = &watchdog;
    watchdog.stop();  // stopping a stopped watchdog does nothing
    watchdog.start();
    watchdog.start();  // a second start while running does nothing
    ASSERT_TRUE(eventually([&] { return !watchdog.running(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reactions.load(), 1);

    watchdog.start();  // joins the finished thread, starts a new one
    ASSERT_TRUE(eventually([&] { return reactions.load() == 2 && !watchdog.running(); }));
}

TEST(AudioStreamWatchdog, StopWakesTheThreadWithoutWaitingAPeriod) {
    std::atomic<std::int64_t> heartbeat{0};
    auto watchdog = std::make_unique<AudioStreamWatchdog>(heartbeat, StreamWatchdogConfig{600, 3'600'000}, nullptr);
    watchdog->start();
    const auto before = std::chrono::steady_clock::now();
    watchdog.reset();  // stop, then join
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

}  // namespace
}  // namespace kestrane::audioagent
