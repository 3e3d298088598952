#include "kestrane/broker/ProxyBroker.hpp"

#include "kestrane/bus/QueueLimits.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace kestrane::agents::bus::zmq {

namespace {
constexpr const char* kControlEndpointTemplate = "inproc://kstrControl-{}";
constexpr std::string_view kTerminateCommand = "TERMINATE";
constexpr int kPublicLingerMs = 0;
constexpr int kControlLingerMs = 10;
constexpr auto kStopRetryDelay = std::chrono::milliseconds(5);
}  // namespace

ProxyBroker::ProxyBroker(const std::string& publishAddress, const std::string& subscribeAddress)
    : controlEndpoint_(fmt::format(kControlEndpointTemplate, Uuid::generate().toString())),
      backend_(context_, ::zmq::socket_type::xpub),
      frontend_(context_, ::zmq::socket_type::xsub),
      control_(context_, ::zmq::socket_type::pair) {
    backend_.set(::zmq::sockopt::linger, kPublicLingerMs);
    backend_.set(::zmq::sockopt::sndhwm, kSocketQueueMessages);
    backend_.bind(publishAddress);
    frontend_.set(::zmq::sockopt::linger, kPublicLingerMs);
    frontend_.set(::zmq::sockopt::rcvhwm, kSocketQueueMessages);
    frontend_.bind(subscribeAddress);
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
    frontend_.close();
    backend_.close();
    context_.close();
}

void ProxyBroker::start() {
    proxyThread_ = std::thread([this] { forward(); });
}

void ProxyBroker::forward() {
    try {
        ::zmq::proxy_steerable(frontend_, backend_, ::zmq::socket_ref(), control_);
    } catch (const ::zmq::error_t& error) {
        spdlog::warn("received an exception: {}", error.what());
    }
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
