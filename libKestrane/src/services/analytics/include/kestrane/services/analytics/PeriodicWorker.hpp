#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kestrane {

// Runs a callback on a thread of its own at a fixed rate: the first tick one interval after the start,
// each next deadline one interval after the previous one, so a slow callback is followed by back-to-back
// ticks until the schedule has caught up. The deadlines are kept on the steady clock, so setting the
// system's time neither stalls nor hurries the ticks.
class PeriodicWorker {
public:
    using Callback = void (*)(void* context);

    PeriodicWorker() = default;
    ~PeriodicWorker();
    PeriodicWorker(const PeriodicWorker&) = delete;
    PeriodicWorker& operator=(const PeriodicWorker&) = delete;

    // Stops a running thread first. Throws std::system_error (EAGAIN) when no thread can be made.
    void start(std::int64_t intervalMs, Callback callback, void* context, bool runOnce = false);
    // Wakes and joins the thread (after a running callback returns); the worker may be started again.
    // Throws std::system_error (EDEADLK) when called from the callback.
    void stop();

private:
    struct StartRecord {
        std::int64_t intervalMs;
        Callback callback;
        void* context;
        bool runOnce;
    };
    void run(StartRecord record);

    std::condition_variable wakeUp_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrane
