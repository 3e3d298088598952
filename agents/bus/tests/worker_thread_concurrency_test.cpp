/*
 * WorkerThread is given a loop that blocks until stopped, to check its states, a restart, its
 * destruction and a loop that throws.
 */
#include "kestrane/bus/WorkerThread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kestrane::agents::bus {
namespace {

// A loop that blocks until asked to stop, counting how often it ran.
struct Loop {
    void run() {
        ++runs;
        std::unique_lock lock(mutex);
        // Waiting on the flag keeps a stop that arrives before the loop gets here, which can
        // happen when a test stops right after starting.
        stopped.wait(lock, [this] { return stopRequested; });
        // Cleared so that the next run blocks again instead of returning at once.
        stopRequested = false;
    }
    void stop() {
        std::lock_guard lock(mutex);
        stopRequested = true;
        stopped.notify_all();
    }
    std::atomic<int> runs{0};
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopRequested = false;
};

TEST(WorkerThread, SecondStartAndSecondStopAreRefused) {
    Loop loop;
    WorkerThread worker([&] { loop.run(); }, [&] { loop.stop(); });
    EXPECT_EQ(worker.state(), WorkerThread::State::Stopped);
    worker.start();
    worker.start();
    EXPECT_EQ(worker.state(), WorkerThread::State::Started);
    worker.stop();
    worker.stop();
    EXPECT_EQ(worker.state(), WorkerThread::State::Stopped);
    EXPECT_EQ(loop.runs.load(), 1);
}

TEST(WorkerThread, CanRunAgainAfterStopAndStopsOnDestruction) {
    Loop loop;
    {
        WorkerThread worker([&] { loop.run(); }, [&] { loop.stop(); });
        worker.start();
        worker.stop();
        worker.start();
    }
    EXPECT_EQ(loop.runs.load(), 2);
}

TEST(WorkerThread, ExceptionOfTheLoopEndsOnlyTheThread) {
    // An exception leaving a thread's function ends the whole process, so reaching the checks
    // below shows that the worker caught it.
    WorkerThread worker([] { throw std::runtime_error("loop failed"); }, [] {});
    worker.start();
    worker.stop();
    EXPECT_EQ(worker.state(), WorkerThread::State::Stopped);
}

}  // namespace
}  // namespace kestrane::agents::bus
