#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct pa_simple;

namespace kestrane::testing {

// Measures how long a click takes from a sink to a source of the sound server: it plays silence into
// the sink without a break, puts a click into that stream on request and waits for the click to show in
// a recording of the source. Both of its own streams run at low latency; what they add is the same
// whatever path lies between the sink and the source, so paths are compared by the same probe.
class ClickProbe {
public:
    // Throws std::runtime_error when either stream cannot be opened.
    ClickProbe(const std::string& sink, const std::string& source);
    ~ClickProbe();

    ClickProbe(const ClickProbe&) = delete;
    ClickProbe& operator=(const ClickProbe&) = delete;

    // Plays one click; the time from handing it to the server until it is recorded, or nothing when it
    // does not arrive within `timeout`.
    std::optional<std::chrono::duration<double>> roundTrip(std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;

    void play();
    void record();

    pa_simple* player_ = nullptr;
    pa_simple* recorder_ = nullptr;
    std::atomic<bool> quitting_{false};
    std::atomic<bool> clickWanted_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> sentAt_;
    std::optional<Clock::time_point> arrivedAt_;

    std::thread playerThread_;
    std::thread recorderThread_;
};

}  // namespace kestrane::testing
