#pragma once

#include "kestrane/bus/DropCount.hpp"
#include "kestrane/bus/ReactorConfig.hpp"
#include "kestrane/bus/ThrottledErrorLog.hpp"

#include <zmq.hpp>

#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <vector>

namespace kestrane::agents::bus {

// One participant's bus endpoint: a PUB socket for what it sends and one SUB socket per channel it
// listens to (ReactorConfig::channels, at most kMaxSubscribedChannels). run() is the poll loop; send() and stop() may
// be called from any thread.
class Reactor {
public:
    static constexpr std::size_t kMaxSubscribedChannels = 5;

    // Throws std::invalid_argument for no channel, more than kMaxSubscribedChannels or one twice.
    explicit Reactor(ReactorConfig config);
    ~Reactor();

    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    // Encodes and publishes the message on the calling thread, in the order of the calls. A message
    // that fails to encode or publish is handed to the loop, which reports it. False when the message
    // is not on its way: it failed, or kSocketQueueMessages (QueueLimits.hpp) wait for the broker already;
    // the loop logs how many were refused, at most once a second.
    bool send(Message message);

    // Blocks until stop(): each step reads a burst from each SUB socket that has news and reports
    // the failed sends, then waits up to the poll timeout for traffic, a failed send or the stop. A
    // message that fails to encode, publish, decode or be handled goes to the error callback (without
    // one it is logged, a few lines per cause and second); the loop goes on.
    void run();

    // Makes run() return; a stop requested before run() ends the next run() at once.
    void stop();

private:
    // A SUB socket and what the loop knows about it. ZeroMQ makes notifyFd readable when the socket
    // gets news after a read found it empty; a socket whose last read stopped at the burst limit may
    // hold messages without it.
    struct Subscriber {
        ::zmq::socket_t socket;
        int notifyFd = -1;
        bool mayHoldMessages = true;
    };

    void pollStep();
    // On the loop's thread, when the context is being terminated.
    void closeSockets();
    void reportFailedSends();
    void receiveFrom(Subscriber& subscriber);
    void wake();
    void drainWakeups();
    void reportError(std::exception_ptr error);

    ReactorConfig config_;
    // Shared by every sending thread: used under publisherMutex_ only.
    std::mutex publisherMutex_;
    ::zmq::socket_t publisher_;
    std::vector<Subscriber> subscribers_;
    int wakeupFd_ = -1;
    std::atomic<bool> stopRequested_{false};
    std::mutex failedSendsMutex_;
    std::vector<std::exception_ptr> failedSends_;
    ThrottledErrorLog errorLog_{"Bus reactor error: {}"};
    DropCount refusedSends_;

    // Used on the loop thread only; kept to spare an allocation per message.
    std::vector<std::exception_ptr> reporting_;
    std::vector<::zmq::message_t> frames_;
    std::vector<std::span<const std::uint8_t>> frameViews_;
};

}  // namespace kestrane::agents::bus
