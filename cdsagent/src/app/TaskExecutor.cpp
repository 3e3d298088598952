#include "kestrane/cdsagent/app/TaskExecutor.hpp"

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

// One arena slot more than workers, kept for the thread that waits on a task.
TaskExecutor::TaskExecutor(std::size_t workerCount)
    : workerCount_(resolvedWorkerCount(workerCount)),
      parallelism_(tbb::global_control::max_allowed_parallelism, workerCount_ + 1),
      arena_(static_cast<int>(workerCount_ + 1), 1) {}

void TaskExecutor::run(const std::function<void(Subflow&)>& task) {
    arena_.execute([&task] {
        Subflow subflow;
        std::exception_ptr failure;
        tbb::task_group group;
        group.run([&] {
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
        group.wait();
        if (failure)
            std::rethrow_exception(failure);
    });
}

}  // namespace kestrane::cdsa
