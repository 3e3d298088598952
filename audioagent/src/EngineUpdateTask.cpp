#include "kestrane/audioagent/EngineUpdateTask.hpp"

#include "kestrane/sdk/Kstr.hpp"

namespace kestrane::audioagent {

EngineUpdateTask::EngineUpdateTask(std::chrono::milliseconds period)
    : period_(period), thread_([this] { run(); }, [this] { requestStop(); }) {}

EngineUpdateTask::~EngineUpdateTask() { stop(); }

void EngineUpdateTask::start() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    thread_.start();
}

void EngineUpdateTask::stop() { thread_.stop(); }

void EngineUpdateTask::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void EngineUpdateTask::run() {
    std::unique_lock lock(mutex_);
    while (!stopRequested_) {
        lock.unlock();
        // Failures here (an engine not yet or no longer initialised) have nothing to undo: the next
        // round tries again.
        kstrProcessMonoBuffer(nullptr, 0);
        kstrUpdateAudioEngine();
        lock.lock();
        wake_.wait_for(lock, period_, [this] { return stopRequested_; });
    }
}

}  // namespace kestrane::audioagent
