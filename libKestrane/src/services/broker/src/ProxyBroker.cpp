#include "kestrane/broker/ProxyBroker.hpp"

#include "kestrane/bus/QueueLimits.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <utility>

namespace kestrane::agents::bus::zmq {

namespace {
constexpr const char* kControlEndpointTemplate = "inproc://kstrControl-{}";
constexpr const char* kDisconnectionsEndpointTemplate = "inproc://kstrDisconnections-{}";
constexpr std::string_view kTerminateCommand = "TERMINATE";
constexpr int kPublicLingerMs = 0;
constexpr int kControlLingerMs = 10;
constexpr auto kStopRetryDelay = std::chrono::milliseconds(5);
// How long the loop waits for traffic before it looks at the drops to report.
constexpr auto kPollTimeout = std::chrono::milliseconds(100);
// How often a message that some subscriber's full queue refused is tried again. ZeroMQ tells of room in an
// XPUB socket's queues by no event, so the loop looks at this pace while a message waits: room for half a
// queue comes at once, and a reading subscriber makes it in far less than a millisecond.
constexpr auto kRetryInterval = std::chrono::microseconds(100);
// Messages moved per side before the loop looks at the other side and the control socket.
constexpr int kBurst = 1000;
// ZeroMQ reads a connection into receive buffers of this size and hands out the messages that fit in one as
// parts of it: a message held for a subscriber keeps the whole buffer, 8 KiB for a message of 300 bytes
// when the messages come one at a time, as replies and events do.
constexpr std::size_t kReceiveBufferBytes = 8192;

// The frame in memory of its own, when it may be part of a receive buffer.
::zmq::message_t ownCopy(::zmq::message_t frame) {
    if (frame.size() > kReceiveBufferBytes)
        return frame;
    return ::zmq::message_t(frame.data(), frame.size());
}
}  // namespace

ProxyBroker::ProxyBroker(const std::string& publishAddress, const std::string& subscribeAddress)
    : controlEndpoint_(fmt::format(kControlEndpointTemplate, Uuid::generate().toString())),
      backend_(context_, ::zmq::socket_type::xpub),
      frontend_(context_, ::zmq::socket_type::xsub),
      control_(context_, ::zmq::socket_type::pair),
      disconnections_(context_, ::zmq::socket_type::pair) {
    backend_.set(::zmq::sockopt::linger, kPublicLingerMs);
    backend_.set(::zmq::sockopt::sndhwm, kHubQueueMessages);
    // A send that some participant's full queue would refuse fails instead (EAGAIN): the hub then knows of
    // the drop, and sends again without the check (see forwardOneMessage).
    backend_.set(::zmq::sockopt::xpub_nodrop, 1);
    backend_.bind(publishAddress);
    frontend_.set(::zmq::sockopt::linger, kPublicLingerMs);
    frontend_.set(::zmq::sockopt::rcvhwm, kHubIntakeMessages);
    frontend_.bind(subscribeAddress);
    control_.set(::zmq::sockopt::linger, kControlLingerMs);
    control_.bind(controlEndpoint_);
    const std::string disconnections = fmt::format(kDisconnectionsEndpointTemplate, Uuid::generate().toString());
    if (zmq_socket_monitor(backend_.handle(), disconnections.c_str(), ZMQ_EVENT_DISCONNECTED) != 0)
        throw ::zmq::error_t();
    disconnections_.set(::zmq::sockopt::linger, 0);
    disconnections_.connect(disconnections);
}

ProxyBroker::~ProxyBroker() {
    if (proxyThread_.joinable()) {
        try {
            stop(controlEndpoint_);
        } catch (const ::zmq::error_t& error) {
            // Without the command the proxy would never return: shutting the context down ends it.
            spdlog::error("ProxyBroker could not send its stop command: {}", error.what());
            context_.shutdown();
        }
        proxyThread_.join();
    }
    control_.close();
    zmq_socket_monitor(backend_.handle(), nullptr, 0);
    disconnections_.close();
    frontend_.close();
    backend_.close();
    context_.close();
}

void ProxyBroker::start() {
    proxyThread_ = std::thread([this] { forward(); });
}

void ProxyBroker::forward() {
    try {
        std::array<::zmq::pollitem_t, 4> items{{{frontend_.handle(), 0, ZMQ_POLLIN, 0},
                                                {backend_.handle(), 0, ZMQ_POLLIN, 0},
                                                {control_.handle(), 0, ZMQ_POLLIN, 0},
                                                {disconnections_.handle(), 0, ZMQ_POLLIN, 0}}};
        for (;;) {
            // While a message waits for room the publishers' messages wait behind it.
            const bool waiting = !frames_.empty();
            items[0].events = waiting ? 0 : ZMQ_POLLIN;
            if (waiting)
                std::this_thread::sleep_for(kRetryInterval);
            ::zmq::poll(items.data(), items.size(), waiting ? std::chrono::milliseconds(0) : kPollTimeout);
            if ((items[2].revents & ZMQ_POLLIN) != 0) {
                ::zmq::message_t command;
                if (control_.recv(command, ::zmq::recv_flags::dontwait) && command.to_string_view() == kTerminateCommand)
                    break;
            }
            if ((items[1].revents & ZMQ_POLLIN) != 0)
                forwardSubscriptions();
            if (waiting || (items[0].revents & ZMQ_POLLIN) != 0) {
                for (int count = 0; count < kBurst && forwardOneMessage(); ++count) {
                }
            }
            if ((items[3].revents & ZMQ_POLLIN) != 0)
                noteClosedConnections();
            reportDrops();
            backlogMemory_.giveBackWhenDue();
        }
    } catch (const ::zmq::error_t& error) {
        spdlog::warn("received an exception: {}", error.what());
    }
}

void ProxyBroker::forwardSubscriptions() {
    for (int count = 0; count < kBurst; ++count) {
        ::zmq::message_t subscription;
        if (!backend_.recv(subscription, ::zmq::recv_flags::dontwait))
            return;
        frontend_.send(subscription, ::zmq::send_flags::none);
    }
}

bool ProxyBroker::forwardOneMessage() {
    if (frames_.empty() && !receiveOneMessage())
        return false;
    const auto sendAll = [this] {
        for (std::size_t index = 0; index < frames_.size(); ++index) {
            const auto more = index + 1 < frames_.size() ? ::zmq::send_flags::sndmore : ::zmq::send_flags::none;
            if (!backend_.send(frames_[index], more | ::zmq::send_flags::dontwait))
                return false;
        }
        return true;
    };
    // Refused only at the first frame, and only when a subscriber's queue is full: the message waits until
    // there is room, and goes to the others without that subscriber once it has read nothing for kStallGrace.
    if (sendAll()) {
        frames_.clear();
        refusedSince_.reset();
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!refusedSince_)
        refusedSince_ = now;
    if (now - *refusedSince_ < kStallGrace)
        return false;
    ++dropped_;
    backlogMemory_.backlogSeen();
    backend_.set(::zmq::sockopt::xpub_nodrop, 0);
    sendAll();
    backend_.set(::zmq::sockopt::xpub_nodrop, 1);
    frames_.clear();
    refusedSince_.reset();
    return true;
}

bool ProxyBroker::receiveOneMessage() {
    bool more = true;
    while (more) {
        ::zmq::message_t frame;
        if (!frontend_.recv(frame, frames_.empty() ? ::zmq::recv_flags::dontwait : ::zmq::recv_flags::none))
            return false;
        more = frame.more();
        frames_.push_back(ownCopy(std::move(frame)));
    }
    return true;
}

void ProxyBroker::reportDrops() {
    if (dropped_ == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDropReport_ < std::chrono::seconds(1))
        return;
    lastDropReport_ = now;
    spdlog::error(
        "The broker let bus messages go for participants that do not read ({} runs since the last line; "
        "ZeroMQ tells of a run's first message only): more than {} were waiting for one of them",
        std::exchange(dropped_, 0), kHubQueueMessages);
}

void ProxyBroker::noteClosedConnections() {
    // Each event is two frames (its number and value, then the connection's address).
    ::zmq::message_t frame;
    bool closed = false;
    while (disconnections_.recv(frame, ::zmq::recv_flags::dontwait))
        closed = true;
    if (closed)
        backlogMemory_.connectionClosed();
}

void ProxyBroker::stop(const std::string& endpoint) {
    ::zmq::socket_t command(context_, ::zmq::socket_type::push);
    command.set(::zmq::sockopt::linger, kControlLingerMs);
    command.connect(endpoint);
    while (!command.send(::zmq::buffer(kTerminateCommand), ::zmq::send_flags::dontwait)) {
        std::this_thread::sleep_for(kStopRetryDelay);
    }
}

}  // namespace kestrane::agents::bus::zmq
