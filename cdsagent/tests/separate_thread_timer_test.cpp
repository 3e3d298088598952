#include "LogLines.hpp"
#include "ThrownText.hpp"

#include "kestrane/cdsagent/util/SeparateThreadTimer.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrane::cdsa::util {
namespace separate_thread_timer_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::thrownText;

TEST(SeparateThreadTimer, RefusalsNameTheirCause) {
    EXPECT_EQ(thrownText([] { SeparateThreadTimer({}, 0ms, 0); }),
              "SeparateThreadTimer failed to schedule. Timeout callback was not set.");
    EXPECT_EQ(thrownText([] { SeparateThreadTimer([] {}, 0ms, 0); }),
              "SeparateThreadTimer failed to schedule. Timeout value was not set.");
    SeparateThreadTimer timer([] {}, 10s, 0);
    EXPECT_EQ(thrownText([&] { timer.cancel(); }), "SeparateThreadTimer failed to cancel. It was not scheduled.");
    EXPECT_EQ(thrownText([&] { timer.restart(); }), "SeparateThreadTimer failed to restart. It was not scheduled.");
    timer.schedule();
    EXPECT_EQ(thrownText([&] { timer.schedule(); }),
              "SeparateThreadTimer failed to schedule. It is already scheduled.");
    timer.cancel();
    EXPECT_EQ(thrownText([&] { timer.cancel(); }), "");
    EXPECT_EQ(thrownText([&] { timer.restart(); }),
              "SeparateThreadTimer failed to restart. Is already scheduled to cancel.");
}

TEST(SeparateThreadTimer, OneShotCallsOnceThenIsNoLongerScheduled) {
    std::atomic<int> calls{0};
    SeparateThreadTimer timer([&] { ++calls; }, 20ms, 0);
    const auto start = Clock::now();
    timer.schedule();
    ASSERT_TRUE(kestrane::testing::eventually([&] { return calls.load() == 1; }));
    EXPECT_GE(Clock::now() - start, 20ms);
    ASSERT_TRUE(kestrane::testing::eventually([&] { return thrownText([&] { timer.cancel(); }) != ""; }));
    EXPECT_EQ(thrownText([&] { timer.cancel(); }), "SeparateThreadTimer failed to cancel. It was not scheduled.");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 1);
}

TEST(SeparateThreadTimer, PeriodicReportsTimeSinceScheduleUntilCancelled) {
    testing::LogLines log;
    std::atomic<int> calls{0};
    SeparateThreadTimer timer([&] { ++calls; }, 30ms, 1);
    timer.schedule();
    ASSERT_TRUE(kestrane::testing::eventually([&] { return calls.load() >= 3; }));
    timer.cancel();
    ASSERT_TRUE(
        kestrane::testing::eventually([&] { return log.count("SeparateThreadTimer cancel waiting after") == 1; }));
    const int final = calls.load();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(calls.load(), final);
    // The elapsed times count from schedule: the third call is at least three periods in.
    std::vector<long> elapsed;
    for (const auto& line : log.lines()) {
        if (line.rfind("SeparateThreadTimer timed out after ", 0) == 0)
            elapsed.push_back(std::stol(line.substr(36)));
    }
    ASSERT_GE(elapsed.size(), 3U);
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_GE(elapsed[index], 30L * static_cast<long>(index + 1)) << index;
}

TEST(SeparateThreadTimer, RestartPostponesByAWholeTimeOut) {
    testing::LogLines log;
    std::atomic<int> calls{0};
    SeparateThreadTimer timer([&] { ++calls; }, 300ms, 0);
    timer.schedule();
    std::this_thread::sleep_for(200ms);
    const auto restartedAt = Clock::now();
    timer.restart();
    ASSERT_TRUE(kestrane::testing::eventually([&] { return calls.load() == 1; }, 5s));
    EXPECT_GE(Clock::now() - restartedAt, 300ms);
    EXPECT_EQ(log.count("SeparateThreadTimer restart waiting after"), 1);
}

TEST(SeparateThreadTimer, DestructorCancelsAWaitAndWaitsForARunningCallback) {
    testing::LogLines log;
    std::atomic<int> never{0};
    {
        SeparateThreadTimer timer([&] { ++never; }, 10s, 1);
        timer.schedule();
    }
    EXPECT_EQ(never.load(), 0);
    EXPECT_EQ(log.count("SeparateThreadTimer cancel waiting after"), 1);

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    {
        SeparateThreadTimer timer(
            [&] {
                started = true;
                std::this_thread::sleep_for(100ms);
                finished = true;
            },
            1ms, 0);
        timer.schedule();
        ASSERT_TRUE(kestrane::testing::eventually([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished.load());
}

}  // namespace separate_thread_timer_test
}  // namespace kestrane::cdsa::util
