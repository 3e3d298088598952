#pragma once

#include "kestrane/broker/IProxyBrokerImpl.hpp"

#include <zmq.hpp>

#include <string>
#include <thread>

namespace kestrane::agents::bus::zmq {

// The hub every participant connects to: publishers' messages arriving on the XSUB side are passed to
// the matching subscribers on the XPUB side, and subscriptions travel back. It knows nothing of
// messages. Uses a ZeroMQ context of its own and is steered through an in-process PAIR socket.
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

    std::string controlEndpoint_;
    std::thread proxyThread_;
    ::zmq::context_t context_;
    ::zmq::socket_t backend_;
    ::zmq::socket_t frontend_;
    ::zmq::socket_t control_;
};

}  // namespace kestrane::agents::bus::zmq
