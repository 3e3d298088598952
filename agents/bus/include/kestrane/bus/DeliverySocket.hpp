#pragma once

#include "kestrane/bus/DeliveryRequest.hpp"
#include "kestrane/bus/SocketEvents.hpp"

#include <zmq.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::agents::bus {

// A participant's receiving socket: a DEALER connected to the hub's delivery side (a ROUTER), given the
// messages whose first frame begins with one of its prefixes. It tells the hub its prefixes when made and
// again after each new connection (a restarted hub learns them anew), and what it has taken every
// kProgressMessages messages or kProgressBytes bytes, so that the hub knows what it holds for this socket.
// Use from one thread at a time.
class DeliverySocket {
public:
    static constexpr std::uint64_t kProgressMessages = 1000;
    static constexpr std::uint64_t kProgressBytes = std::uint64_t{1} << 20;

    DeliverySocket(::zmq::context_t& context, const std::string& address,
                   std::vector<std::vector<std::uint8_t>> prefixes);
    ~DeliverySocket();
    DeliverySocket(DeliverySocket&&) noexcept = default;
    DeliverySocket& operator=(DeliverySocket&&) = delete;

    // One message's frames into frames (cleared first); false when none came: none waits (recv_flags::dontwait)
    // or the socket's receive timeout passed. The hub's probes (one empty frame) are skipped.
    bool receive(std::vector<::zmq::message_t>& frames, ::zmq::recv_flags flags = ::zmq::recv_flags::dontwait);
    // Reads the connection events waiting and subscribes again after a new connection.
    void handleConnectionEvents();
    // Become readable when messages or connection events may wait (ZeroMQ's ZMQ_FD of each).
    int messagesFd() const { return messagesFd_; }
    int connectionEventsFd() const { return connectionEvents_.fd(); }
    ::zmq::socket_t& socket() { return socket_; }
    // Closes both sockets; nothing may be called afterwards.
    void close();

private:
    void subscribe();

    std::vector<std::vector<std::uint8_t>> prefixes_;
    ::zmq::socket_t socket_;
    SocketEvents connectionEvents_;
    int messagesFd_ = -1;
    DeliveryProgress taken_;
    DeliveryProgress told_;
};

}  // namespace kestrane::agents::bus
