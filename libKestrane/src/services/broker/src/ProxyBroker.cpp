#include "kestrane/broker/ProxyBroker.hpp"

#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/QueueLimits.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <zmq_addon.hpp>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <iterator>

namespace kestrane::agents::bus::zmq {

namespace {
constexpr const char* kControlEndpointTemplate = "inproc://kstrControl-{}";
constexpr std::string_view kTerminateCommand = "TERMINATE";
constexpr int kPublicLingerMs = 0;
constexpr int kControlLingerMs = 10;
constexpr auto kStopRetryDelay = std::chrono::milliseconds(5);
// How long the loop waits for traffic before it looks at the drops to report.
constexpr auto kPollTimeout = std::chrono::milliseconds(100);
// Messages moved per side before the loop looks at the other side and the control socket.
constexpr int kBurst = 1000;
constexpr int kLastResortQueueMessages = 4 * kSocketQueueMessages;
}  // namespace

ProxyBroker::ProxyBroker(const std::string& publishAddress, const std::string& subscribeAddress)
    : controlEndpoint_(fmt::format(kControlEndpointTemplate, Uuid::generate().toString())),
      backend_(context_, ::zmq::socket_type::router),
      frontend_(context_, ::zmq::socket_type::xsub),
      control_(context_, ::zmq::socket_type::pair),
      disconnections_(context_, backend_, ZMQ_EVENT_DISCONNECTED) {
    backend_.set(::zmq::sockopt::linger, kPublicLingerMs);
    // The hub bounds what it holds for each receiving socket itself (Recipients), in messages and bytes, from
    // what the socket says it took: ZeroMQ's own bound counts messages only, and learns of what went on too
    // late to be exact. Its bound stays as a last one, out of reach of a socket that tells the truth (the
    // hub's count plus ZeroMQ's lag of half its bound), for one that claims to have taken what it did not.
    backend_.set(::zmq::sockopt::sndhwm, kLastResortQueueMessages);
    // A message for a socket whose connection is gone fails instead of vanishing: the hub forgets the socket.
    backend_.set(::zmq::sockopt::router_mandatory, 1);
    // A socket that stalled holds the most it may: the hub sends it nothing more, so it would not find out
    // that the socket went. It asks the stalled ones once a disconnection is seen (Recipients::probe).
    backend_.bind(publishAddress);
    frontend_.set(::zmq::sockopt::linger, kPublicLingerMs);
    frontend_.set(::zmq::sockopt::rcvhwm, kSocketQueueMessages);
    frontend_.bind(subscribeAddress);
    // Every message comes to the hub, which matches it against its receiving sockets' prefixes.
    const std::uint8_t subscribeAll = 1;
    frontend_.send(::zmq::buffer(&subscribeAll, 1));
    control_.set(::zmq::sockopt::linger, kControlLingerMs);
    control_.bind(controlEndpoint_);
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
                                                {disconnections_.socket().handle(), 0, ZMQ_POLLIN, 0}}};
        for (;;) {
            ::zmq::poll(items.data(), items.size(), kPollTimeout);
            if ((items[2].revents & ZMQ_POLLIN) != 0) {
                ::zmq::message_t command;
                if (control_.recv(command, ::zmq::recv_flags::dontwait) && command.to_string_view() == kTerminateCommand)
                    break;
            }
            if ((items[3].revents & ZMQ_POLLIN) != 0 && disconnections_.takeAll())
                recipients_.probeAfterDisconnection();
            if ((items[1].revents & ZMQ_POLLIN) != 0)
                handleDeliveryRequests();
            if ((items[0].revents & ZMQ_POLLIN) != 0) {
                for (int count = 0; count < kBurst && forwardOneMessage(); ++count) {
                }
            }
            recipients_.reportDrops(backend_);
            if (requestErrors_.hasSuppressed())
                requestErrors_.flush();
        }
    } catch (const ::zmq::error_t& error) {
        spdlog::warn("received an exception: {}", error.what());
    }
}

void ProxyBroker::handleDeliveryRequests() {
    for (int count = 0; count < kBurst; ++count) {
        frames_.clear();
        if (!::zmq::recv_multipart(backend_, std::back_inserter(frames_), ::zmq::recv_flags::dontwait))
            return;
        try {
            if (frames_.size() != 2) {
                throw MessageFormatError("delivery request frames",
                                         fmt::format("Delivery request has {} frames, expected 1", frames_.size() - 1));
            }
            recipients_.handleRequest(frames_[0], {frames_[1].data<std::uint8_t>(), frames_[1].size()});
        } catch (const MessageFormatError&) {
            requestErrors_.log(std::current_exception());
        }
    }
}

bool ProxyBroker::forwardOneMessage() {
    frames_.clear();
    if (!::zmq::recv_multipart(frontend_, std::back_inserter(frames_), ::zmq::recv_flags::dontwait))
        return false;
    recipients_.deliver(backend_, frames_);
    return true;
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
