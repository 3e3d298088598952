// The executor's requests: each on a thread of its own, at most kMaxRunningRequests at once, and none
// started once it is closed, which waits for those running.
#include "kestrane/cdsagent/app/TaskExecutor.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace kestrane::cdsa {
namespace {

using kestrane::testing::eventually;
constexpr auto kPatience = std::chrono::seconds(60);

TEST(TaskExecutorRequests, AtMostTheLimitRunAtOnceAndTheNextStartsWhenOneEnds) {
    TaskExecutor executor(2);
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::mutex mutex;
    std::size_t running = 0;
    std::size_t peak = 0;
    const auto request = [&](Subflow&) {
        {
            const std::lock_guard lock(mutex);
            peak = std::max(peak, ++running);
        }
        released.wait();
        const std::lock_guard lock(mutex);
        --running;
    };
    for (std::size_t index = 0; index < TaskExecutor::kMaxRunningRequests; ++index)
        ASSERT_TRUE(executor.start(request));
    ASSERT_TRUE(eventually(
        [&] {
            const std::lock_guard lock(mutex);
            return running == TaskExecutor::kMaxRunningRequests;
        },
        kPatience));

    std::atomic<bool> calling{false};
    std::atomic<bool> returned{false};
    std::thread starter([&] {
        calling = true;
        executor.start(request);
        returned = true;
    });
    ASSERT_TRUE(eventually([&] { return calling.load(); }, kPatience));
    EXPECT_FALSE(returned.load()) << "a request beyond the limit was started while the others ran";
    release.set_value();
    starter.join();
    executor.close();
    EXPECT_EQ(peak, TaskExecutor::kMaxRunningRequests);
    EXPECT_EQ(running, 0U);
}

TEST(TaskExecutorRequests, CloseWaitsForTheRunningOnesAndRefusesNewOnes) {
    TaskExecutor executor(1);
    std::atomic<int> done{0};
    std::promise<void> release;
    const auto released = release.get_future().share();
    ASSERT_TRUE(executor.start([&](Subflow& subflow) {
        subflow.spawn([&] { ++done; });
        released.wait();
        ++done;
    }));
    std::thread closer([&] { executor.close(); });
    release.set_value();
    closer.join();
    EXPECT_EQ(done.load(), 2);
    EXPECT_FALSE(executor.start([&](Subflow&) { ++done; }));
    EXPECT_EQ(done.load(), 2);
}

// A request whose subtasks wait on the network keeps every worker busy; another request still runs its
// own subtasks, on its own thread if need be.
TEST(TaskExecutorRequests, SubtasksOfARequestRunWhileOthersHoldEveryWorker) {
    TaskExecutor executor(1);
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<int> waiting{0};
    ASSERT_TRUE(executor.start([&](Subflow& subflow) {
        for (int index = 0; index < 4; ++index) {
            subflow.spawn([&] {
                ++waiting;
                released.wait();
            });
        }
    }));
    ASSERT_TRUE(eventually([&] { return waiting.load() >= 2; }, kPatience));
    std::atomic<int> done{0};
    ASSERT_TRUE(executor.start([&](Subflow& subflow) {
        for (int index = 0; index < 8; ++index)
            subflow.spawn([&] { ++done; });
    }));
    EXPECT_TRUE(eventually([&] { return done.load() == 8; }, kPatience));
    release.set_value();
    executor.close();
}

}  // namespace
}  // namespace kestrane::cdsa
