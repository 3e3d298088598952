#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace kestrane::agents::bus {

// Runs one long-lived loop (a reactor's run, a controller's runLoop) on a thread of its own. A second
// start while starting or started, or a second stop while stopping or stopped, is refused and logged.
class WorkerThread {
public:
    enum class State : std::uint8_t { Starting = 0, Started = 1, Stopping = 2, Stopped = 3 };

    // body blocks until requestStop has been called.
    WorkerThread(std::function<void()> body, std::function<void()> requestStop);
    ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void start();
    // Asks the loop to end and waits for the thread; must not run on the worker thread itself.
    void stop();

    State state() const { return state_.load(); }

private:
    std::function<void()> body_;
    std::function<void()> requestStop_;
    std::atomic<State> state_{State::Stopped};
    std::thread thread_;
};

}  // namespace kestrane::agents::bus
