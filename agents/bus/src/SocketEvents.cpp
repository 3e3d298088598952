#include "kestrane/bus/SocketEvents.hpp"

#include "kestrane/bus/Uuid.hpp"

#include <fmt/format.h>
#include <zmq_addon.hpp>

#include <iterator>
#include <utility>
#include <vector>

namespace kestrane::agents::bus {

namespace {
constexpr const char* kEndpointTemplate = "inproc://kstrSocketEvents-{}";
constexpr int kLingerMs = 0;
}  // namespace

SocketEvents::SocketEvents(::zmq::context_t& context, ::zmq::socket_t& watched, int events)
    : watched_(watched.handle()), events_(context, ::zmq::socket_type::pair) {
    const std::string endpoint = fmt::format(kEndpointTemplate, Uuid::generate().toString());
    if (zmq_socket_monitor(watched_, endpoint.c_str(), events) != 0)
        throw ::zmq::error_t();
    events_.set(::zmq::sockopt::linger, kLingerMs);
    events_.connect(endpoint);
    fd_ = events_.get(::zmq::sockopt::fd);
    // ZeroMQ signals news on a socket's descriptor only once a read has found it empty.
    takeAll();
}

SocketEvents::SocketEvents(SocketEvents&& other) noexcept
    : watched_(std::exchange(other.watched_, nullptr)), events_(std::move(other.events_)), fd_(other.fd_) {}

SocketEvents::~SocketEvents() { close(); }

void SocketEvents::close() {
    if (watched_ == nullptr)
        return;
    zmq_socket_monitor(std::exchange(watched_, nullptr), nullptr, 0);
    events_.close();
}

bool SocketEvents::takeAll() {
    bool taken = false;
    std::vector<::zmq::message_t> event;
    while (::zmq::recv_multipart(events_, std::back_inserter(event), ::zmq::recv_flags::dontwait)) {
        taken = true;
        event.clear();
    }
    return taken;
}

}  // namespace kestrane::agents::bus
