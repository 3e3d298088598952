#include "kestrane/ai/CallerWaitingThread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kestrane::ai::CallerWaitingThread;

// The job runs on the thread, one run at a time, and its results are there when run returns; a failure
// reaches the caller and the next run goes on.
TEST(CallerWaitingThread, RunsTheJobThereAndReturnsOnceItIsDone) {
    std::vector<int> written;
    std::thread::id ranOn;
    bool fail = false;
    CallerWaitingThread thread([&] {
        ranOn = std::this_thread::get_id();
        if (fail) {
            throw std::runtime_error("the job failed");
        }
        written.push_back(static_cast<int>(written.size()));
    });
    for (int run = 0; run < 1000; ++run) {
        thread.run();
        ASSERT_EQ(written.size(), static_cast<std::size_t>(run + 1));
        ASSERT_EQ(written.back(), run);
    }
    EXPECT_NE(ranOn, std::this_thread::get_id());
    fail = true;
    EXPECT_THROW(thread.run(), std::runtime_error);
    fail = false;
    thread.run();
    EXPECT_EQ(written.size(), 1001u);
}

// A real-time caller does not wait on a thread of lower priority: the thread takes the caller's policy.
TEST(CallerWaitingThread, TheThreadTakesTheCallersSchedulingPolicy) {
    int jobPolicy = -1;
    sched_param jobParameters{};
    CallerWaitingThread thread([&] { pthread_getschedparam(pthread_self(), &jobPolicy, &jobParameters); });
    std::thread caller([&] {
        sched_param parameters{};
        parameters.sched_priority = 1;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0) {
            return;  // not permitted here: the run below stays as it is
        }
        thread.run();
    });
    caller.join();
    if (jobPolicy == -1) {
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    }
    EXPECT_EQ(jobPolicy, SCHED_FIFO);
    EXPECT_EQ(jobParameters.sched_priority, 1);
}

// The job runs on the core its caller runs on, and follows the caller to another: neither hand-over has to
// wake a core of its own.
TEST(CallerWaitingThread, TheJobRunsOnTheCallersCore) {
    cpu_set_t allowed;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE && cores.size() < 2; ++core) {
        if (CPU_ISSET(core, &allowed)) {
            cores.push_back(core);
        }
    }
    if (cores.size() < 2) {
        GTEST_SKIP() << "one core only";
    }
    int ranOn = -1;
    CallerWaitingThread thread([&] { ranOn = sched_getcpu(); });
    std::thread caller([&] {
        for (const int core : {cores[0], cores[1], cores[0]}) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
            thread.run();
            EXPECT_EQ(ranOn, core);
        }
    });
    caller.join();
}

}  // namespace
