#include "kestrane/bus/Reactor.hpp"

#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"

#include <spdlog/spdlog.h>
#include <zmq_addon.hpp>

#include <poll.h>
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

// The frames of a message; throws what checking its raw data parts against "rawDataInfo" throws.
std::vector<zmq::message_t> encodeForSending(const Message& message)
{
    const std::vector<FrameBytes> rawParts(message.rawData.begin(), message.rawData.end());
    checkRawDataInfo(message.payload, rawParts);
    std::vector<zmq::message_t> frames;
    frames.reserve(2 + rawParts.size());
    const auto header = encodeHeader(message.header);
    frames.emplace_back(header.data(), header.size());
    const std::string envelope = encodeEnvelope(message.payload);
    frames.emplace_back(envelope.data(), envelope.size());
    for (const FrameBytes part : rawParts) frames.emplace_back(part.data(), part.size());
    return frames;
}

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
        Subscriber& subscriber = subscribers_[index];
        subscriber.socket = makeSubscriber(config_.subscribeAddress, kSubscribedChannelList[index]);
        subscriber.notifyFd = subscriber.socket.get(zmq::sockopt::fd);
    }
    wakeupFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeupFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    publishing_.reserve(kBurst);
}

Reactor::~Reactor()
{
    stop();
    close(wakeupFd_);
}

bool Reactor::send(Message message)
{
    // Encoding here spreads the work over the senders' threads; an error still reaches the error
    // callback on the loop thread, in the order of the sends.
    Outgoing outgoing;
    try {
        outgoing.frames = encodeForSending(message);
    } catch (...) {
        outgoing.error = std::current_exception();
    }
    {
        std::lock_guard lock(queueMutex_);
        outgoing_.push_back(std::move(outgoing));
    }
    // The loop looks at the queue after announcing that it waits and before it blocks, so only a
    // loop that announced it may have missed this message. A send from inside the loop (a callback
    // answering) is published by the loop's next step.
    if (std::this_thread::get_id() != loopThread_.load() && waiting_.exchange(false)) wake();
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

// Each ZeroMQ call that finds a socket empty costs system calls, so the step asks only the sockets
// that signalled news or may still hold messages, and blocks in one poll over their notification
// descriptors and the wake-up descriptor.
void Reactor::pollStep()
{
    if (errorLog_.hasSuppressed()) errorLog_.flush();
    bool busy = publishQueued();
    for (const Subscriber& subscriber : subscribers_) busy = busy || subscriber.mayHoldMessages;

    std::array<pollfd, kSubscribedChannels + 1> descriptors{};
    for (std::size_t index = 0; index < kSubscribedChannels; ++index) {
        descriptors[index] = {subscribers_[index].notifyFd, POLLIN, 0};
    }
    descriptors[kSubscribedChannels] = {wakeupFd_, POLLIN, 0};
    int timeoutMs = 0;
    if (!busy) {
        waiting_.store(true);
        if (!hasQueued()) timeoutMs = static_cast<int>(config_.pollTimeout.count());
    }
    const int ready = ::poll(descriptors.data(), descriptors.size(), timeoutMs);
    waiting_.store(false);
    if (ready < 0) {
        if (errno == EINTR) return;
        throw std::system_error(errno, std::generic_category(), "poll");
    }

    if (descriptors[kSubscribedChannels].revents & POLLIN) {
        drainWakeups();
    }
    for (std::size_t index = 0; index < kSubscribedChannels; ++index) {
        if (subscribers_[index].mayHoldMessages || descriptors[index].revents & POLLIN) {
            receiveFrom(subscribers_[index]);
        }
    }
}

bool Reactor::publishQueued()
{
    bool morePending = false;
    {
        std::lock_guard lock(queueMutex_);
        const std::size_t count = std::min(outgoing_.size(), kBurst);
        const auto end = outgoing_.begin() + static_cast<std::ptrdiff_t>(count);
        std::move(outgoing_.begin(), end, std::back_inserter(publishing_));
        outgoing_.erase(outgoing_.begin(), end);
        morePending = !outgoing_.empty();
    }
    for (Outgoing& outgoing : publishing_) {
        try {
            publish(outgoing);
        } catch (...) {
            reportError(std::current_exception());
        }
    }
    publishing_.clear();
    return morePending;
}

bool Reactor::hasQueued()
{
    std::lock_guard lock(queueMutex_);
    return !outgoing_.empty();
}

void Reactor::publish(Outgoing& outgoing)
{
    if (outgoing.error) std::rethrow_exception(outgoing.error);
    for (std::size_t index = 0; index < outgoing.frames.size(); ++index) {
        const bool last = index + 1 == outgoing.frames.size();
        publisher_.send(outgoing.frames[index], last ? zmq::send_flags::dontwait : zmq::send_flags::sndmore | zmq::send_flags::dontwait);
    }
}

void Reactor::receiveFrom(Subscriber& subscriber)
{
    for (std::size_t received = 0; received < kBurst; ++received) {
        frames_.clear();
        if (!zmq::recv_multipart(subscriber.socket, std::back_inserter(frames_), zmq::recv_flags::dontwait)) {
            subscriber.mayHoldMessages = false;
            return;
        }
        try {
            frameViews_.clear();
            for (const zmq::message_t& frame : frames_) {
                frameViews_.emplace_back(frame.data<std::uint8_t>(), frame.size());
            }
            Message message = decodeFrames(frameViews_);
            if (config_.messageCallback) {
                config_.messageCallback(std::move(message));
            }
        } catch (...) {
            reportError(std::current_exception());
        }
    }
    subscriber.mayHoldMessages = true;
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
