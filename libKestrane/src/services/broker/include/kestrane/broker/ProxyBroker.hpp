#pragma once

#include "kestrane/broker/BacklogMemory.hpp"
#include "kestrane/broker/IProxyBrokerImpl.hpp"

#include <zmq.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::agents::bus::zmq {

// The hub every participant connects to: publishers' messages arriving on the XSUB side are passed to
// the matching subscribers on the XPUB side, and subscriptions travel back. It knows nothing of
// messages. Uses a ZeroMQ context of its own and is steered through an in-process PAIR socket.
//
// It holds at most kHubQueueMessages messages for one SUB socket that does not read; a message that does
// not fit is not delivered to that socket (the others still get it). ZeroMQ tells of the first message
// let go, then passes that participant by without a word until it has read half its queue: the hub counts
// those beginnings and logs them at most once a second.
class ProxyBroker final : public IProxyBrokerImpl {
public:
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
    // Moves one message (all its frames) from the publishers to the subscribers; false when none waits.
    bool forwardOneMessage();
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
    std::vector<::zmq::message_t> frames_;
    std::size_t dropped_ = 0;
    std::chrono::steady_clock::time_point lastDropReport_{};
    BacklogMemory backlogMemory_;
};

}  // namespace kestrane::agents::bus::zmq
