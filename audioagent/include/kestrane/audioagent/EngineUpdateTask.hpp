#pragma once

#include "kestrane/bus/WorkerThread.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrane::audioagent {

// Calls the engine every period from a thread of its own: a zero-frame processing call (which applies
// queued live edits to the voice) and the update that runs the host callbacks the audio thread deferred
// (the soundboard's play states among them).
class EngineUpdateTask {
public:
    static constexpr std::chrono::milliseconds defaultPeriod{30};

    explicit EngineUpdateTask(std::chrono::milliseconds period = defaultPeriod);
    ~EngineUpdateTask();  // stops

    EngineUpdateTask(const EngineUpdateTask&) = delete;
    EngineUpdateTask& operator=(const EngineUpdateTask&) = delete;

    void start();
    void stop();

private:
    void run();
    void requestStop();

    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    agents::bus::WorkerThread thread_;
};

}  // namespace kestrane::audioagent
