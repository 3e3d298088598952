#pragma once

#include "kestrane/bus/ReactorConfig.hpp"
#include "kestrane/bus/ThrottledErrorLog.hpp"

#include <zmq.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrane::agents::bus {

// One participant's bus endpoint: a PUB socket for what it sends and one SUB socket per channel it
// listens to. run() is the poll loop; send() and stop() may be called from any thread.
class Reactor {
public:
    explicit Reactor(ReactorConfig config);
    ~Reactor();

    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    // Queues the message; the poll loop publishes it. False when the queue refuses it.
    bool send(Message message);

    // Blocks until stop(): each step publishes a burst of queued messages and reads a burst from
    // each SUB socket, then waits up to the poll timeout for traffic, a send or the stop. A message
    // that fails to encode, decode or be handled goes to the error callback (without one it is
    // logged, a few lines per cause and second); the loop goes on.
    void run();

    // Makes run() return; a stop requested before run() ends the next run() at once.
    void stop();

private:
    static constexpr std::size_t kSubscribedChannels = 5;

    void pollStep();
    // Publishes the oldest queued messages; true when more are waiting.
    bool publishQueued();
    void publish(const Message& message);
    void receiveFrom(::zmq::socket_t& socket);
    void wake();
    void drainWakeups();
    void reportError(std::exception_ptr error);

    ReactorConfig config_;
    ::zmq::socket_t publisher_;
    std::array<::zmq::socket_t, kSubscribedChannels> subscribers_;
    int wakeupFd_ = -1;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::thread::id> loopThread_{};
    std::mutex queueMutex_;
    std::deque<Message> outgoing_;
    ThrottledErrorLog errorLog_{"Bus reactor error: {}"};
};

} // namespace kestrane::agents::bus
