#include "kestrane/ai/CallerWaitingThread.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kestrane::ai {
namespace {

// Each side sleeps on the other's count without looking for it first: a run is a whole block's frames, so
// the job takes longer than any wake-up and the next request is a block away, and a caller pinned to the
// thread's core would only keep the job from running while it looked. std::atomic's wait looks first: it
// spins and then yields the core four times before it sleeps, and on a core shared with busy threads each
// yield handed the rest of the thread's turn to one of them (a DTLN voice on a core beside six busy loops
// took half as many blocks a second as with the futex alone). So both sides sleep and wake on the futex.
std::uint32_t waitForChange(const std::atomic<std::uint32_t>& value, std::uint32_t seen) noexcept {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    std::uint32_t now = value.load(std::memory_order_acquire);
    while (now == seen) {
        syscall(SYS_futex, &value, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        now = value.load(std::memory_order_acquire);
    }
    return now;
}

void wakeWaiter(std::atomic<std::uint32_t>& value) noexcept {
    syscall(SYS_futex, &value, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

CallerWaitingThread::CallerWaitingThread(std::function<void()> job) : job_(std::move(job)) {
    CPU_ZERO(&allowedCores_);
    thread_ = std::thread([this] { loop(); });
}

CallerWaitingThread::~CallerWaitingThread() {
    stopping_.store(true, std::memory_order_release);
    requested_.fetch_add(1, std::memory_order_acq_rel);
    wakeWaiter(requested_);
    thread_.join();
}

void CallerWaitingThread::run() {
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) == 0) {
        callerPolicy_.store(policy, std::memory_order_relaxed);
        callerPriority_.store(parameters.sched_priority, std::memory_order_relaxed);
    }
    callerCore_.store(sched_getcpu(), std::memory_order_relaxed);
    const std::uint32_t request = requested_.fetch_add(1, std::memory_order_acq_rel) + 1;
    wakeWaiter(requested_);
    // One run at a time: the next change of the count is this run's completion.
    waitForChange(completed_, request - 1);
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void CallerWaitingThread::loop() noexcept {
    if (pthread_getaffinity_np(pthread_self(), sizeof allowedCores_, &allowedCores_) != 0) {
        CPU_ZERO(&allowedCores_);
    }
    std::uint32_t served = 0;
    while (true) {
        keepToCallersCore();
        served = waitForChange(requested_, served);
        if (stopping_.load(std::memory_order_acquire)) {
            return;
        }
        keepToCallersCore();  // the caller may have moved since the last run
        adoptCallersScheduling();
        try {
            job_();
        } catch (...) {
            failure_ = std::current_exception();
        }
        yieldToCaller();
        completed_.store(served, std::memory_order_release);
        wakeWaiter(completed_);
    }
}

void CallerWaitingThread::adoptCallersScheduling() noexcept {
    applyScheduling(callerPolicy_.load(std::memory_order_relaxed), callerPriority_.load(std::memory_order_relaxed));
}

// A real-time caller woken by a real-time thread of its own priority, or by one held to its core, is sent to
// another core; one of a lower priority it preempts where it slept.
void CallerWaitingThread::yieldToCaller() noexcept {
    releaseCore();
    const int policy = callerPolicy_.load(std::memory_order_relaxed);
    const int priority = callerPriority_.load(std::memory_order_relaxed);
    if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR) {
        applyScheduling(policy, std::max(priority - 1, sched_get_priority_min(SCHED_FIFO)));
    }
}

void CallerWaitingThread::keepToCallersCore() noexcept {
    const int core = callerCore_.load(std::memory_order_relaxed);
    if (core < 0 || core == keptCore_ || !CPU_ISSET(core, &allowedCores_)) {
        return;
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    if (pthread_setaffinity_np(pthread_self(), sizeof cores, &cores) == 0) {
        keptCore_ = core;
    }
}

void CallerWaitingThread::releaseCore() noexcept {
    if (keptCore_ >= 0 && pthread_setaffinity_np(pthread_self(), sizeof allowedCores_, &allowedCores_) == 0) {
        keptCore_ = -1;
    }
}

void CallerWaitingThread::applyScheduling(int policy, int priority) noexcept {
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
