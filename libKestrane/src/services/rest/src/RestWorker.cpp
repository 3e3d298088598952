#include "kestrane/services/rest/RestWorker.hpp"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kestrane::rest {

namespace {

class RestWorker {
public:
    ~RestWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            jobs_.push_back(std::move(job));
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { loop(); });
            }
        }
        wake_.notify_one();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                job();
            } catch (const std::exception& error) {
                spdlog::error("[RestWorker]: a completion failed: {}", error.what());
            } catch (...) {
                spdlog::error("[RestWorker]: a completion failed with an unknown exception");
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

void runOnRestWorker(std::function<void()> job) {
    static RestWorker worker;
    worker.post(std::move(job));
}

}  // namespace kestrane::rest
