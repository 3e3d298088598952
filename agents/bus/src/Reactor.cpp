#include "kestrane/bus/Reactor.hpp"

#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/QueueLimits.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <zmq_addon.hpp>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kestrane::agents::bus {

namespace {
// Bounded lingers keep program exit from hanging on a broker that is gone: subscriptions are worth
// nothing after close, published messages get a short grace period.
constexpr int kSubscriberLingerMs = 0;
constexpr int kPublisherLingerMs = 100;

// Each poll step reads up to this many messages per SUB socket, so a busy bus costs one poll per
// burst instead of one per message, and no socket starves the others.
constexpr std::size_t kBurst = 64;

// A sending thread encodes its envelopes into one text it keeps; an unusually large one is let go
// afterwards, so that one big message does not pin its memory for the thread's life.
constexpr std::size_t kReusedEnvelopeCapacity = 64 * 1024;

zmq::send_flags frameFlags(bool last) {
    return last ? zmq::send_flags::dontwait : zmq::send_flags::sndmore | zmq::send_flags::dontwait;
}

zmq::socket_t makeSubscriber(const std::string& address, Channel channel) {
    zmq::socket_t socket(busContext(), zmq::socket_type::sub);
    socket.set(zmq::sockopt::linger, kSubscriberLingerMs);
    socket.set(zmq::sockopt::rcvhwm, kSocketQueueMessages);
    const auto prefix = channelPrefix(channel);
    socket.set(zmq::sockopt::subscribe, zmq::const_buffer(prefix.data(), prefix.size()));
    socket.connect(address);
    return socket;
}
}  // namespace

Reactor::Reactor(ReactorConfig config) : config_(std::move(config)), publisher_(busContext(), zmq::socket_type::pub) {
    const auto& channels = config_.channels;
    if (channels.empty() || channels.size() > kMaxSubscribedChannels) {
        throw std::invalid_argument(
            fmt::format("A reactor subscribes to 1 to {} channels, not {}", kMaxSubscribedChannels, channels.size()));
    }
    for (auto channel = channels.begin(); channel != channels.end(); ++channel) {
        if (std::find(std::next(channel), channels.end(), *channel) != channels.end()) {
            throw std::invalid_argument(
                fmt::format("A reactor subscribes to channel {} once, not twice", channelName(toNumber(*channel))));
        }
    }
    spdlog::debug("Connecting PUB socket to {}", config_.publishAddress);
    publisher_.set(zmq::sockopt::linger, kPublisherLingerMs);
    publisher_.set(zmq::sockopt::sndhwm, kSocketQueueMessages);
    // A full queue refuses the message instead of losing it unseen, so that send() can count it.
    publisher_.set(zmq::sockopt::xpub_nodrop, true);
    publisher_.connect(config_.publishAddress);
    subscribers_.reserve(channels.size());
    for (const Channel channel : channels) {
        Subscriber& subscriber =
            subscribers_.emplace_back(Subscriber{makeSubscriber(config_.subscribeAddress, channel)});
        subscriber.notifyFd = subscriber.socket.get(zmq::sockopt::fd);
    }
    wakeupFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeupFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

Reactor::~Reactor() {
    stop();
    close(wakeupFd_);
}

bool Reactor::send(Message message) {
    bool queued = false;
    // Publishing on the sender's thread spares a hand-over to the loop and its wake-up per message;
    // ZeroMQ allows a socket to change threads behind a full memory barrier, which the lock is.
    thread_local std::string envelope;
    std::exception_ptr failure;
    try {
        const std::vector<FrameBytes> rawParts(message.rawData.begin(), message.rawData.end());
        checkRawDataInfo(message.payload, rawParts);
        const auto header = encodeHeader(message.header);
        encodeEnvelopeInto(message.payload, envelope);
        std::lock_guard lock(publisherMutex_);
        // Only the first frame can meet a full queue: the room is counted in whole messages.
        queued = publisher_.send(zmq::buffer(header), frameFlags(false)).has_value();
        if (queued) {
            publisher_.send(zmq::buffer(envelope), frameFlags(rawParts.empty()));
            for (std::size_t index = 0; index < rawParts.size(); ++index) {
                publisher_.send(zmq::buffer(rawParts[index].data(), rawParts[index].size()),
                                frameFlags(index + 1 == rawParts.size()));
            }
        } else {
            refusedSends_.add();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (envelope.capacity() > kReusedEnvelopeCapacity)
        std::string().swap(envelope);
    // Handed to the loop only once the catch block has let go of the exception: the loop may report
    // and free it at once, and this thread must not touch it afterwards.
    if (failure) {
        {
            std::lock_guard lock(failedSendsMutex_);
            failedSends_.push_back(std::move(failure));
        }
        wake();
    }
    return queued && !failure;
}

void Reactor::run() {
    while (!stopRequested_.load()) {
        try {
            pollStep();
        } catch (const zmq::error_t& error) {
            // The context is being terminated: the process exits (exit() from anywhere, a library's
            // included) while the loop still runs. Termination waits for every socket to close, so the
            // loop closes its own and ends instead of failing on them for ever.
            if (error.num() == ETERM) {
                closeSockets();
                break;
            }
            reportError(std::current_exception());
        } catch (...) {
            reportError(std::current_exception());
        }
    }
    stopRequested_.store(false);
}

void Reactor::closeSockets() {
    for (Subscriber& subscriber : subscribers_)
        subscriber.socket.close();
    subscribers_.clear();
    std::lock_guard lock(publisherMutex_);
    publisher_.close();
}

void Reactor::stop() {
    stopRequested_.store(true);
    wake();
}

// Each ZeroMQ call that finds a socket empty costs system calls, so the step asks only the sockets
// that signalled news or may still hold messages, and blocks in one poll over their notification
// descriptors and the wake-up descriptor.
void Reactor::pollStep() {
    if (errorLog_.hasSuppressed())
        errorLog_.flush();
    refusedSends_.reportWhenDue([](std::size_t refused) {
        spdlog::error("Dropped {} bus messages to send: more than {} were waiting to go to the broker", refused,
                      kSocketQueueMessages);
    });
    bool busy = false;
    for (const Subscriber& subscriber : subscribers_)
        busy = busy || subscriber.mayHoldMessages;

    const std::size_t count = subscribers_.size();
    std::array<pollfd, kMaxSubscribedChannels + 1> descriptors{};
    for (std::size_t index = 0; index < count; ++index) {
        descriptors[index] = {subscribers_[index].notifyFd, POLLIN, 0};
    }
    descriptors[count] = {wakeupFd_, POLLIN, 0};
    const int timeoutMs = busy ? 0 : static_cast<int>(config_.pollTimeout.count());
    if (::poll(descriptors.data(), count + 1, timeoutMs) < 0) {
        if (errno == EINTR)
            return;
        throw std::system_error(errno, std::generic_category(), "poll");
    }

    if (descriptors[count].revents & POLLIN) {
        drainWakeups();
        reportFailedSends();
    }
    for (std::size_t index = 0; index < count; ++index) {
        if (subscribers_[index].mayHoldMessages || descriptors[index].revents & POLLIN) {
            receiveFrom(subscribers_[index]);
        }
    }
}

void Reactor::reportFailedSends() {
    {
        std::lock_guard lock(failedSendsMutex_);
        if (failedSends_.empty())
            return;
        reporting_.swap(failedSends_);
    }
    for (std::exception_ptr& error : reporting_)
        reportError(std::move(error));
    reporting_.clear();
}

void Reactor::receiveFrom(Subscriber& subscriber) {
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

void Reactor::wake() {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const auto written = write(wakeupFd_, &one, sizeof(one));
}

void Reactor::drainWakeups() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(wakeupFd_, &count, sizeof(count));
}

void Reactor::reportError(std::exception_ptr error) {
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

}  // namespace kestrane::agents::bus
