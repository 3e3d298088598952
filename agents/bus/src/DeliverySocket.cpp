#include "kestrane/bus/DeliverySocket.hpp"

#include "kestrane/bus/QueueLimits.hpp"

#include <zmq_addon.hpp>

#include <iterator>

namespace kestrane::agents::bus {

namespace {
// Whatever waits is worthless once the socket closes.
constexpr int kLingerMs = 0;

// The hub asks whether the socket is still there with one empty frame; a bus message has two frames at least.
bool isHubProbe(const std::vector<::zmq::message_t>& frames) { return frames.size() == 1 && frames[0].size() == 0; }
}  // namespace

DeliverySocket::DeliverySocket(::zmq::context_t& context, const std::string& address,
                               std::vector<std::vector<std::uint8_t>> prefixes)
    : prefixes_(std::move(prefixes)),
      socket_(context, ::zmq::socket_type::dealer),
      connectionEvents_(context, socket_, ZMQ_EVENT_HANDSHAKE_SUCCEEDED) {
    socket_.set(::zmq::sockopt::linger, kLingerMs);
    socket_.set(::zmq::sockopt::rcvhwm, kSocketQueueMessages);
    socket_.connect(address);
    // Waits in the socket's queue until the first connection: the hub knows the socket from its first message.
    subscribe();
    messagesFd_ = socket_.get(::zmq::sockopt::fd);
}

DeliverySocket::~DeliverySocket() { close(); }

void DeliverySocket::close() {
    connectionEvents_.close();
    if (socket_)
        socket_.close();
}

void DeliverySocket::subscribe() {
    for (const auto& prefix : prefixes_) {
        // A full queue means the hub is not there; the next connection subscribes again.
        (void)socket_.send(::zmq::buffer(encodeSubscription(taken_, prefix)), ::zmq::send_flags::dontwait);
    }
    told_ = taken_;
}

void DeliverySocket::handleConnectionEvents() {
    if (connectionEvents_.takeAll())
        subscribe();
}

bool DeliverySocket::receive(std::vector<::zmq::message_t>& frames, ::zmq::recv_flags flags) {
    do {
        frames.clear();
        if (!::zmq::recv_multipart(socket_, std::back_inserter(frames), flags))
            return false;
    } while (isHubProbe(frames));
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
