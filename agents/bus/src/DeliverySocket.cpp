#include "kestrane/bus/DeliverySocket.hpp"

#include "kestrane/bus/QueueLimits.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <fmt/format.h>
#include <zmq_addon.hpp>

#include <iterator>

namespace kestrane::agents::bus {

namespace {
// Whatever waits is worthless once the socket closes.
constexpr int kLingerMs = 0;
constexpr const char* kConnectionEventsTemplate = "inproc://kstrDeliveryEvents-{}";
}  // namespace

DeliverySocket::DeliverySocket(::zmq::context_t& context, const std::string& address,
                               std::vector<std::vector<std::uint8_t>> prefixes)
    : prefixes_(std::move(prefixes)),
      socket_(context, ::zmq::socket_type::dealer),
      connectionEvents_(context, ::zmq::socket_type::pair) {
    socket_.set(::zmq::sockopt::linger, kLingerMs);
    socket_.set(::zmq::sockopt::rcvhwm, kSocketQueueMessages);
    // Watched before connecting, so that the first connection is seen like every later one.
    const std::string eventsEndpoint = fmt::format(kConnectionEventsTemplate, Uuid::generate().toString());
    if (zmq_socket_monitor(socket_.handle(), eventsEndpoint.c_str(), ZMQ_EVENT_HANDSHAKE_SUCCEEDED) != 0)
        throw ::zmq::error_t();
    connectionEvents_.set(::zmq::sockopt::linger, kLingerMs);
    connectionEvents_.connect(eventsEndpoint);
    // ZeroMQ signals news on a socket's descriptor only once a read has found it empty.
    handleConnectionEvents();
    socket_.connect(address);
    // Waits in the socket's queue until the first connection: the hub knows the socket from its first message.
    subscribe();
    messagesFd_ = socket_.get(::zmq::sockopt::fd);
    connectionEventsFd_ = connectionEvents_.get(::zmq::sockopt::fd);
}

DeliverySocket::~DeliverySocket() { close(); }

void DeliverySocket::close() {
    if (socket_) {
        zmq_socket_monitor(socket_.handle(), nullptr, 0);
        socket_.close();
    }
    if (connectionEvents_)
        connectionEvents_.close();
}

void DeliverySocket::subscribe() {
    for (const auto& prefix : prefixes_) {
        // A full queue means the hub is not there; the next connection subscribes again.
        (void)socket_.send(::zmq::buffer(encodeSubscription(taken_, prefix)), ::zmq::send_flags::dontwait);
    }
    told_ = taken_;
}

void DeliverySocket::handleConnectionEvents() {
    bool connected = false;
    std::vector<::zmq::message_t> event;
    while (::zmq::recv_multipart(connectionEvents_, std::back_inserter(event), ::zmq::recv_flags::dontwait)) {
        connected = true;
        event.clear();
    }
    if (connected)
        subscribe();
}

bool DeliverySocket::receive(std::vector<::zmq::message_t>& frames, ::zmq::recv_flags flags) {
    frames.clear();
    if (!::zmq::recv_multipart(socket_, std::back_inserter(frames), flags))
        return false;
    ++taken_.messages;
    for (const ::zmq::message_t& frame : frames)
        taken_.bytes += frame.size();
    if (taken_.messages - told_.messages >= kProgressMessages || taken_.bytes - told_.bytes >= kProgressBytes) {
        // Refused only while the hub is away; the next line says it all again.
        if (socket_.send(::zmq::buffer(encodeProgress(taken_)), ::zmq::send_flags::dontwait))
            told_ = taken_;
    }
    return true;
}

}  // namespace kestrane::agents::bus
