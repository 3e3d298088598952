#include "kestrane/cdsagent/util/SeparateThreadTimer.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane::cdsa::util {

SeparateThreadTimer::SeparateThreadTimer(std::function<void()> callback, std::chrono::milliseconds timeout, bool repeat)
    : callback_(std::move(callback)), timeout_(timeout), repeat_(repeat)
{
    if (!callback_) throw std::runtime_error("SeparateThreadTimer failed to schedule. Timeout callback was not set.");
    if (timeout_.count() == 0) throw std::runtime_error("SeparateThreadTimer failed to schedule. Timeout value was not set.");
}

SeparateThreadTimer::~SeparateThreadTimer()
{
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SeparateThreadTimer::schedule()
{
    const std::lock_guard lock(mutex_);
    if (running_) throw std::runtime_error("SeparateThreadTimer failed to schedule. It is already scheduled.");
    if (thread_.joinable()) thread_.join();
    cancelled_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void SeparateThreadTimer::cancel()
{
    {
        const std::lock_guard lock(mutex_);
        if (!running_ && !thread_.joinable()) throw std::runtime_error("SeparateThreadTimer failed to cancel. It was not scheduled.");
        cancelled_ = true;
    }
    wake_.notify_all();
}

void SeparateThreadTimer::run()
{
    std::unique_lock lock(mutex_);
    do {
        if (wake_.wait_for(lock, timeout_, [this] { return cancelled_; })) {
            spdlog::debug("SeparateThreadTimer cancel waiting after {} ms", timeout_.count());
            break;
        }
        spdlog::debug("SeparateThreadTimer timed out after {} ms", timeout_.count());
        lock.unlock();
        callback_();
        lock.lock();
    } while (repeat_ && !cancelled_);
    running_ = false;
}

} // namespace kestrane::cdsa::util
