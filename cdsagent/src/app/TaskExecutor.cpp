#include "kestrane/cdsagent/app/TaskExecutor.hpp"

#include <oneapi/tbb/task_arena.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <stdexcept>
#include <thread>

namespace kestrane::cdsa {

namespace {
std::size_t resolvedWorkerCount(std::size_t requested) {
    const std::size_t count = requested != 0 ? requested : std::thread::hardware_concurrency();
    if (count == 0)
        throw std::runtime_error("The task executor needs at least one worker thread");
    return count;
}
}  // namespace

TaskExecutor::TaskExecutor(std::size_t workerCount)
    : workerCount_(resolvedWorkerCount(workerCount)),
      parallelism_(tbb::global_control::max_allowed_parallelism, workerCount_ + 1) {}

TaskExecutor::~TaskExecutor() { close(); }

void TaskExecutor::run(const std::function<void(Subflow&)>& task) {
    // An arena of the call's own, with a slot kept for the calling thread: it always gets on with its
    // subtasks, however many workers the other requests' downloads hold.
    tbb::task_arena arena(static_cast<int>(workerCount_ + 1), 1);
    std::exception_ptr failure;
    arena.execute([&] {
        Subflow subflow;
        try {
            task(subflow);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            subflow.join();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

bool TaskExecutor::start(std::function<void(Subflow&)> task) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || running_ < kMaxRunningRequests; });
        if (closed_)
            return false;
        ++running_;
    }
    try {
        std::thread([this, task = std::move(task)]() mutable {
            try {
                run(task);
            } catch (const std::exception& error) {
                spdlog::error("A request task failed unanswered: {}", error.what());
            } catch (...) {
                spdlog::error("A request task failed unanswered");
            }
            task = nullptr;
            // Nothing of this executor is touched after this: close() may return at once.
            finished();
        }).detach();
    } catch (...) {
        finished();
        throw;
    }
    return true;
}

void TaskExecutor::finished() {
    const std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
}

void TaskExecutor::close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace kestrane::cdsa
