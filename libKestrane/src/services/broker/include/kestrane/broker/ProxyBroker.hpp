#pragma once

#include "kestrane/broker/IProxyBrokerImpl.hpp"
#include "kestrane/broker/Recipients.hpp"
#include "kestrane/bus/SocketEvents.hpp"
#include "kestrane/bus/ThrottledErrorLog.hpp"

#include <zmq.hpp>

#include <string>
#include <thread>
#include <vector>

namespace kestrane::agents::bus::zmq {

// The hub every participant connects to: publishers' messages arriving on the XSUB side are passed to
// the participants' receiving sockets (DeliverySocket) on the ROUTER side whose prefix matches their first
// frame; the sockets tell their prefixes and their progress on the same side. It knows nothing of messages
// beyond that. Uses a ZeroMQ context of its own and is steered through an in-process PAIR socket.
//
// It holds at most kSocketQueueMessages messages and kParticipantQueueBytes bytes for one receiving socket
// that does not read; a message that does not fit is not delivered to that socket (the others still get
// it), and every such message is counted and logged, at most one line per socket and limit a second
// (Recipients).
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
    // Moves one message (all its frames) from the publishers to the receiving sockets; false when none waits.
    bool forwardOneMessage();
    // Reads the subscriptions and progress waiting on the ROUTER side.
    void handleDeliveryRequests();

    std::string controlEndpoint_;
    std::thread proxyThread_;
    ::zmq::context_t context_;
    ::zmq::socket_t backend_;
    ::zmq::socket_t frontend_;
    ::zmq::socket_t control_;
    // Of the ROUTER side (backend_): tells Recipients to look for sockets that went.
    SocketEvents disconnections_;

    // Used on the forwarding thread only.
    std::vector<::zmq::message_t> frames_;
    Recipients recipients_;
    ThrottledErrorLog requestErrors_{"The broker ignored a receiving socket's request: {}"};
};

}  // namespace kestrane::agents::bus::zmq
