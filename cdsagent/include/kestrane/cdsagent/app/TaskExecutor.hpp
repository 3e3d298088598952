#pragma once

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <cstddef>
#include <functional>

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

// The agent's task executor: the message tasks, their subtasks and the service requests run on its
// workers. run() blocks until the task has finished, the calling thread helping meanwhile.
class TaskExecutor {
public:
    // workerCount 0: one worker per hardware thread; std::runtime_error when that leaves none.
    explicit TaskExecutor(std::size_t workerCount);

    std::size_t workerCount() const { return workerCount_; }

    // Runs the task with a subflow of its own and waits for both; the task's exception propagates.
    void run(const std::function<void(Subflow&)>& task);

private:
    std::size_t workerCount_;
    // The tasks mostly wait on the network, so the workers asked for run even where the machine has fewer
    // cores: without this the scheduler caps all arenas at one worker per core less one (a single worker on
    // two cores, which sent a query's batches one after another).
    tbb::global_control parallelism_;
    tbb::task_arena arena_;
};

}  // namespace kestrane::cdsa
