/*
 * Runs the node health monitor on a fake clock, so minutes of audio pass without waiting. The
 * fixture's run() moves the clock by one block, records an output or a dropout, ticks the monitor
 * and flushes the log, in that order. Reports arrive through a recording event service and
 * warnings through the captured log, and the tests compare both with the rates that the simulated
 * blocks must give.
 */
#include "kestrane/ai/AiNodeHealthMonitor.hpp"
#include "kestrane/core/ServiceRegistry.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace health_monitor_test {

using kestrane::ai::AiNodeHealthMonitor;
using kestrane::core::AiNodeHealthRecord;

// Time in nanoseconds. It lives at namespace scope because the monitor is given a plain function
// as its clock, which has no object to keep state in.
std::int64_t fakeNow = 0;
std::int64_t fakeClock() { return fakeNow; }

class RecordingEvents : public kestrane::core::IEventSystemService {
public:
    void postEvent(std::int32_t type, const kestrane::core::EventPayload& payload) override {
        // A failed ASSERT returns from postEvent, so an event of another type is never unpacked as
        // a health report.
        ASSERT_EQ(type, 3);
        reports.push_back(std::get<AiNodeHealthRecord>(payload));
    }
    std::vector<AiNodeHealthRecord> reports;
};

class HealthMonitor : public ::testing::Test {
protected:
    HealthMonitor() {
        // The clock is shared by all tests in this file, so each one sets it back. Starting at one
        // second makes the first timestamp 1000 ms.
        fakeNow = 1'000'000'000;
        kestrane::core::ServiceRegistry::registerService<kestrane::core::IEventSystemService>(&events);
    }
    ~HealthMonitor() override { kestrane::core::ServiceRegistry::remove<kestrane::core::IEventSystemService>(&events); }

    // blocks of 256 samples at 44.1 kHz; every dropoutEvery-th block (0: none) delivers nothing.
    void run(AiNodeHealthMonitor& monitor, int blocks, int dropoutEvery) {
        for (int block = 1; block <= blocks; ++block) {
            // One block lasts 5,804,988 ns after truncation. The LL matters: 256 times
            // 1'000'000'000 doesn't fit a 32-bit int, and multiplying before dividing keeps the
            // loss under one nanosecond a block.
            fakeNow += 256LL * 1'000'000'000 / 44100;
            // Counting starts at 1, so with 10 the first nine blocks deliver and the tenth drops.
            // Each call to run() starts the count again.
            if (dropoutEvery != 0 && block % dropoutEvery == 0) {
                monitor.recordDropout();
            } else {
                monitor.recordOutput(256, 0.001f, 256.0f / 44100.0f);
            }
            monitor.tick();
            kestrane::core::EngineLog::flushQueued();  // as the engine's update thread does
        }
    }

    RecordingEvents events;
    EngineLogCapture log;
};

// Counts the warnings captured since the test began, not since the last call. rfind with position
// 0 is a prefix test, so the closing line about the maximum isn't counted.
int throughputWarnings(const EngineLogCapture& log) {
    kestrane::core::EngineLog::flushQueued();
    const std::vector<std::string> lines = log.lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("The number of samples processed per second (", 0) == 0;
    }));
}

TEST_F(HealthMonitor, ASteadyNodeReportsItsRateEachIntervalWithoutWarnings) {
    AiNodeHealthMonitor monitor(44100, 2000, fakeClock);
    monitor.start();
    // 220500 / 256 gives 861 whole blocks, just under five seconds. With a two-second interval
    // that makes two reports and an unfinished third interval.
    run(monitor, 44100 * 5 / 256, 0);  // five seconds
    ASSERT_EQ(events.reports.size(), 2u);
    EXPECT_NEAR(events.reports[0].throughput, 44100, 20);
    EXPECT_NEAR(events.reports[0].processingTime, 0.001f, 1e-6);
    EXPECT_NEAR(events.reports[0].bufferDuration, 256.0f / 44100.0f, 1e-6);
    EXPECT_EQ(events.reports[0].dropoutCount, 0);
    // The second report must hold its own interval only: two seconds are 344.5 blocks, and the
    // tolerance covers the rounding to whole blocks. A count that was not reset would be about
    // twice that.
    EXPECT_NEAR(static_cast<double>(events.reports[1].blockCount), 2 * 44100 / 256.0, 1.5);
    EXPECT_EQ(throughputWarnings(log), 0);
}

TEST_F(HealthMonitor, OneDropoutInTenWarnsEachIntervalUntil500Warnings) {
    AiNodeHealthMonitor monitor(44100, 2000, fakeClock);
    monitor.start();
    run(monitor, 44100 * 5 / 256, 10);
    ASSERT_EQ(events.reports.size(), 2u);
    // Nine blocks in ten deliver, so the rate is about 0.9 * 44100 = 39690, between the bounds of
    // 37485 and 43218.
    EXPECT_LT(events.reports[1].throughput, 44100 * 0.98);
    EXPECT_GT(events.reports[1].throughput, 44100 * 0.85);
    EXPECT_GT(events.reports[1].dropoutCount, 0);
    EXPECT_EQ(static_cast<std::size_t>(events.reports[1].dropoutCount), events.reports[1].xruns.size());
    EXPECT_EQ(events.reports[1].xruns.front().kind, 1);
    EXPECT_EQ(throughputWarnings(log), 2);
    const std::string first = log.lines().front();
    EXPECT_NE(first.find(") is below input sample rate (44100)"), std::string::npos) << first;

    // Reports every 500 ms now; warnings stop at 500 with one closing line.
    monitor.setReportInterval(500);
    // This is 44789 blocks, or 260 seconds. Even if each 500 ms interval is rounded up to 87
    // blocks there are 514 more reports, enough to pass 500 warnings with the two already given.
    run(monitor, static_cast<int>(44100 * 0.5 * 520 / 256), 10);
    EXPECT_EQ(monitor.warningsIssued(), 500);
    EXPECT_EQ(throughputWarnings(log), 500);
    EXPECT_TRUE(log.contains("Max number of AI node health warnings reached"));
    // Only the warnings stop at the limit; the reports go on.
    EXPECT_GT(events.reports.size(), 500u);
}

TEST_F(HealthMonitor, NothingIsReportedBeforeTheFirstOutputButOverrunsAreKept) {
    AiNodeHealthMonitor monitor(44100, 2000, fakeClock);
    for (int i = 0; i < 3; ++i) {
        // Recorded before the clock moves, so the first overrun carries the starting time,
        // 1'000'000'000 ns, reported as 1000 ms. Three seconds pass in this loop, longer than the
        // interval, and still nothing may be posted.
        monitor.recordOverrun();
        fakeNow += 1'000'000'000;
        monitor.tick();
    }
    EXPECT_TRUE(events.reports.empty());
    monitor.start();
    // 344 blocks last 1.997 s, just short of the interval. The two extra ones carry the clock past
    // it, for exactly one report.
    run(monitor, 44100 * 2 / 256 + 2, 0);
    ASSERT_EQ(events.reports.size(), 1u);
    EXPECT_EQ(events.reports[0].overrunCount, 3);
    ASSERT_EQ(events.reports[0].xruns.size(), 3u);
    EXPECT_EQ(events.reports[0].xruns[0].kind, 0);
    EXPECT_EQ(events.reports[0].xruns[0].timestamp, 1000);
}

TEST_F(HealthMonitor, TheXrunListIsCappedAndClearedAtEachReport) {
    AiNodeHealthMonitor monitor(44100, 2000, fakeClock);
    monitor.start();
    // No tick comes between these dropouts, so they all fall into one report. The counter must
    // keep the full 10000 while the list of single events stops at its bound.
    for (int i = 0; i < 10000; ++i) {
        monitor.recordDropout();
    }
    fakeNow += 3'000'000'000;
    monitor.recordOutput(256, 0, 0);
    monitor.tick();
    ASSERT_EQ(events.reports.size(), 1u);
    EXPECT_EQ(events.reports[0].dropoutCount, 10000);
    EXPECT_EQ(events.reports[0].xruns.size(), AiNodeHealthMonitor::maxXrunEvents);
}

}  // namespace health_monitor_test
