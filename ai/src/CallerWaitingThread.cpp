#include "kestrane/ai/CallerWaitingThread.hpp"

#include <pthread.h>
#include <sched.h>

#include <utility>

namespace kestrane::ai {

CallerWaitingThread::CallerWaitingThread(std::function<void()> job)
    : job_(std::move(job)), thread_([this] { loop(); }) {}

CallerWaitingThread::~CallerWaitingThread() {
    stopping_.store(true, std::memory_order_release);
    requested_.fetch_add(1, std::memory_order_acq_rel);
    requested_.notify_one();
    thread_.join();
}

void CallerWaitingThread::run() {
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) == 0) {
        callerPolicy_.store(policy, std::memory_order_relaxed);
        callerPriority_.store(parameters.sched_priority, std::memory_order_relaxed);
    }
    const std::uint32_t request = requested_.fetch_add(1, std::memory_order_acq_rel) + 1;
    requested_.notify_one();
    for (std::uint32_t done = completed_.load(std::memory_order_acquire); done != request;
         done = completed_.load(std::memory_order_acquire)) {
        completed_.wait(done, std::memory_order_acquire);
    }
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void CallerWaitingThread::loop() noexcept {
    std::uint32_t served = 0;
    while (true) {
        requested_.wait(served, std::memory_order_acquire);
        if (stopping_.load(std::memory_order_acquire)) {
            return;
        }
        served = requested_.load(std::memory_order_acquire);
        adoptCallersScheduling();
        try {
            job_();
        } catch (...) {
            failure_ = std::current_exception();
        }
        completed_.store(served, std::memory_order_release);
        completed_.notify_one();
    }
}

void CallerWaitingThread::adoptCallersScheduling() noexcept {
    const int policy = callerPolicy_.load(std::memory_order_relaxed);
    const int priority = callerPriority_.load(std::memory_order_relaxed);
    if (policy == appliedPolicy_ && priority == appliedPriority_) {
        return;
    }
    sched_param parameters{};
    parameters.sched_priority = priority;
    // Without the right to, the thread keeps its own: the run still happens, only less promptly.
    pthread_setschedparam(pthread_self(), policy, &parameters);
    appliedPolicy_ = policy;
    appliedPriority_ = priority;
}

}  // namespace kestrane::ai
