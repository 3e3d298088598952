#include "kestrane/services/analytics/PeriodicWorker.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrane {
namespace periodic_worker_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Records when each tick began; the first one can be made slow.
struct TickLog {
    static void tick(void* self) { static_cast<TickLog*>(self)->record(); }
    void record() {
        const auto now = Clock::now();
        std::size_t index;
        {
            std::lock_guard lock(mutex);
            times.push_back(now);
            index = times.size();
        }
        if (index == 1) {
            std::this_thread::sleep_for(firstTickTakes);
        }
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }

    std::chrono::milliseconds firstTickTakes{0};
    std::mutex mutex;
    std::vector<Clock::time_point> times;
};

TEST(PeriodicWorker, TheFirstTickComesOneIntervalAfterTheStart) {
    TickLog log;
    PeriodicWorker worker;
    const auto started = Clock::now();
    worker.start(300, &TickLog::tick, &log);
    ASSERT_TRUE(testing::eventually([&] { return log.count() >= 1; }));
    worker.stop();
    EXPECT_GE(log.times.front() - started, 300ms);
}

TEST(PeriodicWorker, AWorkerStoppedAndStartedAgainTicksAgain) {
    TickLog log;
    PeriodicWorker worker;
    worker.stop();  // never started: returns at once
    worker.start(5, &TickLog::tick, &log);
    ASSERT_TRUE(testing::eventually([&] { return log.count() >= 2; }));
    worker.stop();
    const std::size_t afterStop = log.count();
    worker.start(5, &TickLog::tick, &log);
    ASSERT_TRUE(testing::eventually([&] { return log.count() >= afterStop + 2; }));
    worker.start(5, &TickLog::tick, &log);  // restarts a running worker
    ASSERT_TRUE(testing::eventually([&] { return log.count() >= afterStop + 4; }));
}

TEST(PeriodicWorker, TicksMissedDuringASlowCallbackFollowBackToBack) {
    TickLog log;
    log.firstTickTakes = 2000ms;  // twenty intervals
    PeriodicWorker worker;
    worker.start(100, &TickLog::tick, &log);
    ASSERT_TRUE(testing::eventually([&] { return log.count() >= 20; }));
    worker.stop();
    // Waiting an interval after each late tick would take 1.9 s for these; catching up takes next to none.
    const auto slowTickEnded = log.times[0] + log.firstTickTakes;
    EXPECT_LT(log.times[19] - slowTickEnded, 1000ms);
}

TEST(PeriodicWorker, AStopEndsAVeryLongWaitAtOnce) {
    TickLog log;
    PeriodicWorker worker;
    worker.start(std::int64_t{500} * 3600 * 1000, &TickLog::tick, &log);  // 500 hours
    worker.stop();
    EXPECT_EQ(log.count(), 0u);
}

TEST(PeriodicWorker, StoppingFromTheCallbackIsRefused) {
    struct Self {
        PeriodicWorker worker;
        std::atomic<int> code{0};
    } self;
    self.worker.start(
        1,
        [](void* context) {
            auto* s = static_cast<Self*>(context);
            try {
                s->worker.stop();
            } catch (const std::system_error& error) {
                s->code = error.code().value();
            }
        },
        &self, true);
    ASSERT_TRUE(testing::eventually([&] { return self.code != 0; }));
    self.worker.stop();
    EXPECT_EQ(self.code, EDEADLK);
}

}  // namespace periodic_worker_test
}  // namespace kestrane
