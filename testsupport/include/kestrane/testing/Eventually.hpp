#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrane::testing {

// Polls `condition` until it holds or `timeout` has passed; the generous default keeps tests that wait
// for other threads or processes steady on a loaded machine.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace kestrane::testing
