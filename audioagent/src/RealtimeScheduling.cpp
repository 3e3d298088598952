/*
 * Asks the kernel for FIFO scheduling of the calling thread and hands back the refusal as text, or
 * nothing on success, so a caller can carry on at normal priority and pass that text to the
 * once-per-process warning.
 */
#include "kestrane/audioagent/RealtimeScheduling.hpp"

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <spdlog/spdlog.h>

namespace kestrane::audioagent {

namespace {

// PulseAudio takes 5 for its own threads by default: the server's mixing goes first.
constexpr int audioThreadPriority = 4;

}  // namespace

std::optional<std::string> requestRealtimeScheduling() {
    sched_param parameters{};
    parameters.sched_priority = audioThreadPriority;
    // The reset flag keeps children this thread creates from inheriting its real-time priority.
    if (const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters);
        error != 0) {
        return std::string(std::strerror(error));
    }
    return std::nullopt;
}

void logRealtimeRefusalOnce(const std::string& reason) {
    static std::atomic<bool> logged{false};
    // exchange returns the earlier value, so of several threads refused together exactly one logs.
    if (!logged.exchange(true)) {
        spdlog::warn("[AudioStream] Audio threads run at normal priority: real-time scheduling was refused ({})",
                     reason);
    }
}

}  // namespace kestrane::audioagent
