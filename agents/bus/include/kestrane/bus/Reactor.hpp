#pragma once

#include "kestrane/bus/ReactorConfig.hpp"
#include "kestrane/bus/ThrottledErrorLog.hpp"

#include <zmq.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace kestrane::agents::bus {

// One participant's bus endpoint: a PUB socket for what it sends and one SUB socket per channel it
// listens to. run() is the poll loop; send() and stop() may be called from any thread.
class Reactor {
public:
    explicit Reactor(ReactorConfig config);
    ~Reactor();

    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    // Encodes the message on the calling thread and queues it; the poll loop publishes it, or reports
    // the encoding's failure. False when the queue refuses it.
    bool send(Message message);

    // Blocks until stop(): each step publishes a burst of queued messages and reads a burst from
    // each SUB socket that has news, then waits up to the poll timeout for traffic, a send or the
    // stop. A message
    // that fails to encode, decode or be handled goes to the error callback (without one it is
    // logged, a few lines per cause and second); the loop goes on.
    void run();

    // Makes run() return; a stop requested before run() ends the next run() at once.
    void stop();

private:
    static constexpr std::size_t kSubscribedChannels = 5;

    // A SUB socket and what the loop knows about it. ZeroMQ makes notifyFd readable when the socket
    // gets news after a read found it empty; a socket whose last read stopped at the burst limit may
    // hold messages without it.
    struct Subscriber {
        ::zmq::socket_t socket;
        int notifyFd = -1;
        bool mayHoldMessages = true;
    };

    // A message as send() encoded it, or the error its encoding raised.
    struct Outgoing {
        std::vector<::zmq::message_t> frames;
        std::exception_ptr error;
    };

    void pollStep();
    // Publishes the oldest queued messages; true when more are waiting.
    bool publishQueued();
    bool hasQueued();
    void publish(Outgoing& outgoing);
    void receiveFrom(Subscriber& subscriber);
    void wake();
    void drainWakeups();
    void reportError(std::exception_ptr error);

    ReactorConfig config_;
    ::zmq::socket_t publisher_;
    std::array<Subscriber, kSubscribedChannels> subscribers_;
    int wakeupFd_ = -1;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::thread::id> loopThread_{};
    // Set while the loop blocks or is about to: only then does a send need to wake it.
    std::atomic<bool> waiting_{false};
    std::mutex queueMutex_;
    std::deque<Outgoing> outgoing_;
    ThrottledErrorLog errorLog_{"Bus reactor error: {}"};

    // Used on the loop thread only; kept to spare an allocation per message.
    std::vector<Outgoing> publishing_;
    std::vector<::zmq::message_t> frames_;
    std::vector<std::span<const std::uint8_t>> frameViews_;
};

} // namespace kestrane::agents::bus
