#pragma once

#include "kestrane/broker/BacklogMemory.hpp"
#include "kestrane/broker/IProxyBrokerImpl.hpp"

#include <zmq.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::agents::bus::zmq {

// The hub every participant connects to: publishers' messages arriving on the XSUB side are passed to
// the matching subscribers on the XPUB side, and subscriptions travel back. It knows nothing of
// messages. Uses a ZeroMQ context of its own and is steered through an in-process PAIR socket.
//
// It holds at most kHubQueueMessages messages for one SUB socket. A message that does not fit waits, and the
// publishers' messages behind it, while that socket reads; once it has read nothing for kStallGrace the
// message goes to the others without it. ZeroMQ then passes that socket by without a word until it has read
// half its queue (or the system's buffers of its connection took that much): the hub counts those beginnings
// and logs them at most once a second. Messages of up to a receive buffer's size are copied out of ZeroMQ's
// buffers, so that one held for a socket takes its own size, not the buffer's.
class ProxyBroker final : public IProxyBrokerImpl {
public:
    // Long enough for a reading participant's thread to be scheduled again on a loaded machine, short enough
    // that what the publishers send meanwhile fits in their own queues; a participant that stops reading
    // holds the bus up this long when its queue fills.
    static constexpr std::chrono::milliseconds kStallGrace{100};

    // Binds both public sockets (subscribers connect to publishAddress, publishers to
    // subscribeAddress); throws ::zmq::error_t (e.g. EADDRINUSE) and leaves nothing bound.
    ProxyBroker(const std::string& publishAddress, const std::string& subscribeAddress);
    // Sends "TERMINATE" when forwarding, waits for the forwarding thread, closes every socket.
    ~ProxyBroker() override;

    ProxyBroker(const ProxyBroker&) = delete;
    ProxyBroker& operator=(const ProxyBroker&) = delete;

    void start() override;

    const std::string& controlEndpoint() const { return controlEndpoint_; }

private:
    // Delivers the stop command to an in-process endpoint of this proxy's context.
    void stop(const std::string& endpoint);
    void forward();
    // Moves one message (all its frames) from the publishers to the subscribers; false when none waits or
    // the one that waits for room still does.
    bool forwardOneMessage();
    // Reads the next message of the publishers into frames_; false when none waits.
    bool receiveOneMessage();
    // Moves the subscriptions waiting on the XPUB side to the publishers.
    void forwardSubscriptions();
    void reportDrops();
    // Reads the closed connections the XPUB side's monitor tells of.
    void noteClosedConnections();

    std::string controlEndpoint_;
    std::thread proxyThread_;
    ::zmq::context_t context_;
    ::zmq::socket_t backend_;
    ::zmq::socket_t frontend_;
    ::zmq::socket_t control_;
    // Tells of the XPUB side's closed connections.
    ::zmq::socket_t disconnections_;

    // Used on the forwarding thread only.
    // The message being forwarded; it stays while a subscriber's full queue refuses it.
    std::vector<::zmq::message_t> frames_;
    // When the message waiting in frames_ was first refused.
    std::optional<std::chrono::steady_clock::time_point> refusedSince_;
    std::size_t dropped_ = 0;
    std::chrono::steady_clock::time_point lastDropReport_{};
    BacklogMemory backlogMemory_;
};

}  // namespace kestrane::agents::bus::zmq
