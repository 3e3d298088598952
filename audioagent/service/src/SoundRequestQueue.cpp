#include "kestrane/audioagent/service/SoundRequestQueue.hpp"

#include <utility>

namespace kestrane::audioagent {

SoundRequestQueue::SoundRequestQueue() : thread_([this] { run(); }) {}

SoundRequestQueue::~SoundRequestQueue() { stop(); }

bool SoundRequestQueue::post(std::function<void()> request) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || waiting_.size() >= maxWaiting)
            return false;
        waiting_.push_back(std::move(request));
    }
    changed_.notify_one();
    return true;
}

void SoundRequestQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    changed_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void SoundRequestQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_)
            return;
        std::function<void()> request = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        request();
        request = nullptr;
        lock.lock();
    }
}

}  // namespace kestrane::audioagent
