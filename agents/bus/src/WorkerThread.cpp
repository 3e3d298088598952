#include "kestrane/bus/WorkerThread.hpp"

#include <spdlog/spdlog.h>

#include <exception>

namespace kestrane::agents::bus {

WorkerThread::WorkerThread(std::function<void()> body, std::function<void()> requestStop)
    : body_(std::move(body)), requestStop_(std::move(requestStop)) {}

WorkerThread::~WorkerThread() { stop(); }

void WorkerThread::start() {
    const State previous = state_.exchange(State::Starting);
    if (previous == State::Starting || previous == State::Started) {
        state_.store(previous);
        spdlog::debug("Thread is already in starting/started state. Skip.");
        return;
    }
    thread_ = std::thread([this] {
        try {
            body_();
        } catch (const std::exception& exception) {
            spdlog::error("Worker thread ended by an exception: {}", exception.what());
        } catch (...) {
            spdlog::error("Worker thread ended by an exception of unknown type");
        }
    });
    state_.store(State::Started);
}

void WorkerThread::stop() {
    const State previous = state_.exchange(State::Stopping);
    if (previous == State::Stopping || previous == State::Stopped) {
        state_.store(previous);
        spdlog::debug("Thread is already in stopping/stopped state. Skip.");
        return;
    }
    requestStop_();
    if (thread_.joinable()) {
        thread_.join();
    }
    state_.store(State::Stopped);
}

}  // namespace kestrane::agents::bus
