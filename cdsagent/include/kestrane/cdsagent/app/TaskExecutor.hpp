#pragma once

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_group.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace kestrane::cdsa {

// Subtasks of one running task: spawned onto the executor, joined before the task ends. A thread that
// waits for them helps run them, so nested waits cannot starve the workers.
class Subflow {
public:
    void spawn(std::function<void()> task) { group_.run(std::move(task)); }
    // Waits for every spawned subtask; rethrows the first exception one of them let out.
    void join() { group_.wait(); }

private:
    tbb::task_group group_;
};

// The agent's task executor: the bus requests, their subtasks and the service queries. Each request runs
// on a thread of its own, so one that waits on a slow download never holds the dispatch of the next; the
// subtasks of every request share the executor's workers, and the thread that waits for them helps.
class TaskExecutor {
public:
    // Requests running at once; a further one waits in start() until one of them has ended.
    static constexpr std::size_t kMaxRunningRequests = 64;

    // workerCount 0: one worker per hardware thread; std::runtime_error when that leaves none.
    explicit TaskExecutor(std::size_t workerCount);
    // Waits for the running requests.
    ~TaskExecutor();
    TaskExecutor(const TaskExecutor&) = delete;
    TaskExecutor& operator=(const TaskExecutor&) = delete;

    std::size_t workerCount() const { return workerCount_; }

    // Runs the task on the calling thread with a subflow of its own and waits for both; the task's
    // exception propagates.
    void run(const std::function<void(Subflow&)>& task);
    // Runs the task as run() does, on a thread of its own, and returns at once. The task answers its own
    // failures; one it lets out is logged. False, and the task is not run, once the executor is closed.
    bool start(std::function<void(Subflow&)> task);
    // Refuses further requests and waits until the running ones have ended.
    void close();

private:
    void finished();

    std::size_t workerCount_;
    // The tasks mostly wait on the network, so the workers asked for run even where the machine has fewer
    // cores: without this the scheduler caps all arenas at one worker per core less one (a single worker on
    // two cores, which sent a query's batches one after another).
    tbb::global_control parallelism_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    bool closed_ = false;
};

}  // namespace kestrane::cdsa
