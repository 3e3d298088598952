#include "kestrane/bus/Reactor.hpp"

#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"

#include <spdlog/spdlog.h>
#include <zmq_addon.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

namespace kestrane::agents::bus {

namespace {
// The channels every participant listens to, in subscription order.
constexpr std::array<Channel, 5> kSubscribedChannelList{
    Channel::Responses, Channel::Init, Channel::Commands, Channel::Errors, Channel::Events};

// Bounded lingers keep program exit from hanging on a broker that is gone: subscriptions are worth
// nothing after close, published messages get a short grace period.
constexpr int kSubscriberLingerMs = 0;
constexpr int kPublisherLingerMs = 100;

// Each poll step publishes up to this many queued messages and reads up to this many per SUB socket,
// so a busy bus costs one poll per burst instead of one per message, and no socket starves the others.
constexpr std::size_t kBurst = 64;

zmq::socket_t makeSubscriber(const std::string& address, Channel channel)
{
    zmq::socket_t socket(busContext(), zmq::socket_type::sub);
    socket.set(zmq::sockopt::linger, kSubscriberLingerMs);
    const auto prefix = channelPrefix(channel);
    socket.set(zmq::sockopt::subscribe, zmq::const_buffer(prefix.data(), prefix.size()));
    socket.connect(address);
    return socket;
}
} // namespace

Reactor::Reactor(ReactorConfig config)
    : config_(std::move(config)), publisher_(busContext(), zmq::socket_type::pub)
{
    static_assert(kSubscribedChannelList.size() == kSubscribedChannels);
    spdlog::debug("Connecting PUB socket to {}", config_.publishAddress);
    publisher_.set(zmq::sockopt::linger, kPublisherLingerMs);
    publisher_.connect(config_.publishAddress);
    for (std::size_t index = 0; index < kSubscribedChannels; ++index) {
        subscribers_[index] = makeSubscriber(config_.subscribeAddress, kSubscribedChannelList[index]);
    }
    wakeupFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeupFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

Reactor::~Reactor()
{
    stop();
    close(wakeupFd_);
}

bool Reactor::send(Message message)
{
    bool wasEmpty = false;
    {
        std::lock_guard lock(queueMutex_);
        wasEmpty = outgoing_.empty();
        outgoing_.push_back(std::move(message));
    }
    // A non-empty queue is drained by the poll step that took or will take its first message, and a
    // send from inside the loop (a callback answering) is published by the loop's next step.
    if (wasEmpty && std::this_thread::get_id() != loopThread_.load()) wake();
    return true;
}

void Reactor::run()
{
    loopThread_.store(std::this_thread::get_id());
    while (!stopRequested_.load()) {
        try {
            pollStep();
        } catch (...) {
            reportError(std::current_exception());
        }
    }
    loopThread_.store(std::thread::id{});
    stopRequested_.store(false);
}

void Reactor::stop()
{
    stopRequested_.store(true);
    wake();
}

void Reactor::pollStep()
{
    if (errorLog_.hasSuppressed()) errorLog_.flush();
    const bool morePending = publishQueued();

    std::array<zmq::pollitem_t, kSubscribedChannels + 1> items{};
    for (std::size_t index = 0; index < kSubscribedChannels; ++index) {
        items[index] = {subscribers_[index].handle(), 0, ZMQ_POLLIN, 0};
    }
    items[kSubscribedChannels] = {nullptr, wakeupFd_, ZMQ_POLLIN, 0};
    zmq::poll(items.data(), items.size(), morePending ? std::chrono::milliseconds{0} : config_.pollTimeout);

    if (items[kSubscribedChannels].revents & ZMQ_POLLIN) {
        drainWakeups();
    }
    for (std::size_t index = 0; index < kSubscribedChannels; ++index) {
        if (items[index].revents & ZMQ_POLLIN) {
            receiveFrom(subscribers_[index]);
        }
    }
}

bool Reactor::publishQueued()
{
    std::vector<Message> batch;
    bool morePending = false;
    {
        std::lock_guard lock(queueMutex_);
        const std::size_t count = std::min(outgoing_.size(), kBurst);
        batch.reserve(count);
        std::move(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(count), std::back_inserter(batch));
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(count));
        morePending = !outgoing_.empty();
    }
    for (const Message& message : batch) {
        try {
            publish(message);
        } catch (...) {
            reportError(std::current_exception());
        }
    }
    return morePending;
}

void Reactor::publish(const Message& message)
{
    const std::vector<FrameBytes> rawParts(message.rawData.begin(), message.rawData.end());
    checkRawDataInfo(message.payload, rawParts);
    const auto header = encodeHeader(message.header);
    const std::string envelope = encodeEnvelope(message.payload);

    publisher_.send(zmq::buffer(header), zmq::send_flags::sndmore | zmq::send_flags::dontwait);
    publisher_.send(zmq::buffer(envelope), rawParts.empty() ? zmq::send_flags::dontwait
                                                            : zmq::send_flags::sndmore | zmq::send_flags::dontwait);
    for (std::size_t index = 0; index < rawParts.size(); ++index) {
        const bool last = index + 1 == rawParts.size();
        publisher_.send(zmq::buffer(rawParts[index].data(), rawParts[index].size()),
                        last ? zmq::send_flags::dontwait : zmq::send_flags::sndmore | zmq::send_flags::dontwait);
    }
}

void Reactor::receiveFrom(zmq::socket_t& socket)
{
    for (std::size_t received = 0; received < kBurst; ++received) {
        std::vector<zmq::message_t> frames;
        if (!zmq::recv_multipart(socket, std::back_inserter(frames), zmq::recv_flags::dontwait)) {
            return;
        }
        try {
            std::vector<FrameBytes> views;
            views.reserve(frames.size());
            for (const zmq::message_t& frame : frames) {
                views.emplace_back(frame.data<std::uint8_t>(), frame.size());
            }
            Message message = decodeFrames(views);
            if (config_.messageCallback) {
                config_.messageCallback(std::move(message));
            }
        } catch (...) {
            reportError(std::current_exception());
        }
    }
}

void Reactor::wake()
{
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const auto written = write(wakeupFd_, &one, sizeof(one));
}

void Reactor::drainWakeups()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(wakeupFd_, &count, sizeof(count));
}

void Reactor::reportError(std::exception_ptr error)
{
    if (!config_.errorCallback) {
        errorLog_.log(std::move(error));
        return;
    }
    try {
        config_.errorCallback(std::move(error));
    } catch (...) {
        errorLog_.log(std::current_exception());
    }
}

} // namespace kestrane::agents::bus
