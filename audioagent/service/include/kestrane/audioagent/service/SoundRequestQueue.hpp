#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrane::audioagent {

// Runs the agent's sound requests one after another on a thread of their own: decoding a long sound file
// must not hold up the bus controller, which answers other requests meanwhile. Sound requests keep their
// order among themselves (a volume change never overtakes the play it follows).
class SoundRequestQueue {
public:
    // Requests waiting beyond the one running; more are refused.
    static constexpr std::size_t maxWaiting = 256;

    SoundRequestQueue();
    ~SoundRequestQueue();
    SoundRequestQueue(const SoundRequestQueue&) = delete;
    SoundRequestQueue& operator=(const SoundRequestQueue&) = delete;

    // False when maxWaiting requests wait already or the queue has stopped: the caller answers instead.
    bool post(std::function<void()> request);
    // Lets the running request finish, drops those waiting and ends the thread.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrane::audioagent
