#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace kestrane::kittest {

// The process's Qt application, made on first use (Qt objects need one; signals between threads need its
// event loop, which the waits below run).
inline QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "kit-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Runs the event loop until the condition holds or the time-out (which only bounds a failing test) passes.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    qtApplication();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kestrane::kittest
