// Bursts larger than ZeroMQ's default queues, through the real hub: nothing is lost without a trace.
#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/DeliverySocket.hpp"
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/QueueLimits.hpp"

#include <zmq_addon.hpp>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

namespace kestrane::bustest {
namespace {

// About a kilobyte, as a usual request with its object: a burst of them is more than the sockets' buffers hold.
bus::Message ping(int number, std::size_t objectBytes = 1000) {
    return command(bus::Channel::Commands, 102,
                   {{"type", "ping"}, {"number", number}, {"object", std::string(objectBytes, 'x')}});
}

// The counts of the log lines that match `line` (its first group), summed.
std::size_t loggedCounts(const LogCapture& log, const std::regex& line) {
    std::size_t total = 0;
    for (const std::string& text : log.lines()) {
        std::smatch match;
        if (std::regex_search(text, match, line))
            total += std::stoul(match[1]);
    }
    return total;
}

// A receiver that stops reading while a burst passes finds all of it waiting once it reads again.
TEST(BusUnderFlood, AReceiverThatStallsDuringABurstGetsAllOfIt) {
    const BusAddresses addresses = BusAddresses::onFreePorts();
    bus::zmq::ProxyBroker proxy(addresses.publish, addresses.subscribe);
    proxy.start();
    std::promise<void> resume;
    std::shared_future<void> resumed = resume.get_future().share();
    std::atomic<int> received{0};
    std::atomic<bool> ready{false};
    bus::Reactor receiver(bus::ReactorConfig{[&](bus::Message message) {
                                                 if (message.payload.value("type", "") != "ping") {
                                                     ready = true;
                                                     return;
                                                 }
                                                 resumed.wait();
                                                 ++received;
                                             },
                                             nullptr, addresses.publish, addresses.subscribe});
    bus::WorkerThread receiverThread([&] { receiver.run(); }, [&] { receiver.stop(); });
    receiverThread.start();
    BusProbe sender(addresses);
    // Both subscriptions are through once a marker reaches both; the receiver then blocks on the first ping.
    ASSERT_TRUE(eventually([&] {
        sender.send(command(bus::Channel::Commands, 102, {{"type", "ready"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ready.load() && !sender.received.ofType("ready").empty();
    }));

    constexpr int kBurst = 20'000;
    int refused = 0;
    for (int number = 0; number < kBurst; ++number)
        refused += sender.send(ping(number)) ? 0 : 1;
    EXPECT_EQ(refused, 0);
    ASSERT_TRUE(eventually([&] { return sender.received.ofType("ping").size() == kBurst; }, std::chrono::seconds(60)));
    resume.set_value();
    EXPECT_TRUE(eventually([&] { return received.load() == kBurst; }, std::chrono::seconds(60)))
        << received.load() << " of " << kBurst;
    receiverThread.stop();
}

// A hub that takes no more: the sender's queue fills, and what does not fit is refused and counted.
TEST(BusUnderFlood, ASenderWhoseQueueIsFullIsRefusedAndLogsHowMany) {
    LogCapture log;
    const BusAddresses addresses = BusAddresses::onFreePorts();
    // Stands for a hub that subscribes to everything and never reads.
    ::zmq::socket_t stuckHub(bus::busContext(), ::zmq::socket_type::xsub);
    stuckHub.set(::zmq::sockopt::linger, 0);
    stuckHub.set(::zmq::sockopt::rcvhwm, 1);
    stuckHub.bind(addresses.subscribe);
    bus::Reactor sender(bus::ReactorConfig{[](bus::Message) {}, nullptr, addresses.publish, addresses.subscribe});
    bus::WorkerThread senderThread([&] { sender.run(); }, [&] { sender.stop(); });
    senderThread.start();

    // The subscription goes to the senders connected when it is sent: it is sent again until it is through
    // and the queue has filled.
    const std::uint8_t subscribeAll = 1;
    int sent = 0;
    ASSERT_TRUE(eventually(
        [&] {
            stuckHub.send(::zmq::buffer(&subscribeAll, 1));
            for (int index = 0; index < 1000; ++index, ++sent) {
                if (!sender.send(ping(sent)))
                    return true;
            }
            return false;
        },
        std::chrono::seconds(120)));
    EXPECT_GE(sent, bus::kSocketQueueMessages);
    std::size_t refused = 1;
    for (int number = 1; number <= 100; ++number)
        refused += sender.send(ping(number)) ? 0 : 1;
    EXPECT_EQ(refused, 101u);
    // The first refusal is logged at once, the rest in one line after a second.
    const std::regex reported(
        fmt::format("error Dropped ([0-9]+) bus messages to send: more than {} were waiting to go to the broker",
                    bus::kSocketQueueMessages));
    const auto reportedCount = [&] { return loggedCounts(log, reported); };
    EXPECT_TRUE(eventually([&] { return reportedCount() == refused; })) << reportedCount();
    senderThread.stop();
}

// A participant's receiving socket that reads only when the test does, as a program that stopped would.
class RawReceiver {
public:
    RawReceiver(const BusAddresses& addresses, bus::Channel channel)
        : socket_(bus::busContext(), addresses.publish, {prefixOf(channel)}) {}

    // Waits up to `wait` for one message.
    bool readOne(std::chrono::milliseconds wait) {
        socket_.socket().set(::zmq::sockopt::rcvtimeo, static_cast<int>(wait.count()));
        return socket_.receive(frames_, ::zmq::recv_flags::none);
    }
    // The frame after the header of the message read last.
    std::string secondFrame() const { return frames_.size() > 1 ? frames_[1].to_string() : std::string(); }
    // Reads until nothing comes for `quiet`; how many of the messages read had `text` as their second frame.
    std::size_t readAll(std::string_view text, std::chrono::milliseconds quiet) {
        std::size_t count = 0;
        while (readOne(quiet))
            count += secondFrame().find(text) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    static std::vector<std::uint8_t> prefixOf(bus::Channel channel) {
        const auto prefix = bus::channelPrefix(channel);
        return {prefix.begin(), prefix.end()};
    }

    bus::DeliverySocket socket_;
    std::vector<::zmq::message_t> frames_;
};

// The hub's drop lines for one limit, their counts summed.
std::size_t loggedHubDrops(const LogCapture& log, std::string_view limit) {
    return loggedCounts(log, std::regex(fmt::format("The broker let ([0-9]+) bus messages go for a participant that "
                                                    "does not read \\(its socket [0-9a-f]+ for Commands\\): more "
                                                    "than {} were waiting for it",
                                                    limit)));
}

// A participant that stops reading while more messages than the hub holds for it pass (small ones, so that
// their count is the limit they meet): the others get everything, it gets what the hub held, and the hub
// counts and logs every message it let go for it.
TEST(BusUnderFlood, TheHubCountsEveryMessageItLetsGoForAParticipantThatDoesNotRead) {
    LogCapture log;
    const BusAddresses addresses = BusAddresses::onFreePorts();
    bus::zmq::ProxyBroker proxy(addresses.publish, addresses.subscribe);
    proxy.start();
    RawReceiver stalled(addresses, bus::Channel::Commands);
    BusProbe sender(addresses);
    ASSERT_TRUE(eventually([&] {
        sender.send(command(bus::Channel::Commands, 102, {{"type", "ready"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !sender.received.ofType("ready").empty() && stalled.readOne(std::chrono::milliseconds(0));
    }));
    while (stalled.readOne(std::chrono::milliseconds(0))) {
    }

    constexpr int kBurst = bus::kSocketQueueMessages + 20'000;
    constexpr int kRound = 10'000;
    for (int number = 0; number < kBurst; ++number) {
        ASSERT_TRUE(sender.send(ping(number, 10)));
        if (number % kRound == kRound - 1) {
            ASSERT_TRUE(eventually([&] { return sender.received.ofType("ping").size() == std::size_t(number) + 1; },
                                   std::chrono::seconds(60)));
        }
    }
    const std::size_t delivered = stalled.readAll("\"ping\"", std::chrono::milliseconds(2000));
    EXPECT_LE(delivered, std::size_t(bus::kSocketQueueMessages));
    EXPECT_GT(delivered, std::size_t(bus::kSocketQueueMessages) - bus::DeliverySocket::kProgressMessages);
    const std::string limit = fmt::format("{} messages", bus::kSocketQueueMessages);
    EXPECT_TRUE(eventually([&] { return loggedHubDrops(log, limit) == kBurst - delivered; }))
        << loggedHubDrops(log, limit) << " logged, " << kBurst - delivered << " let go";
}

#if defined(__SANITIZE_ADDRESS__)
// Gives the sanitizer's quarantine of freed memory and its caches back to the system.
extern "C" void __sanitizer_purge_allocator();
#endif

enum class FreedMemory { givenBackFirst, asTheProgramLeftIt };

// What the allocator keeps of what was freed is not held for anyone, but a program that keeps it for good
// costs the system that memory all the same: the hub gives it back itself once a backlog has gone.
std::size_t residentBytes(FreedMemory freed = FreedMemory::givenBackFirst) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine of freed memory is its own, whatever the program does.
    __sanitizer_purge_allocator();
#endif
    if (freed == FreedMemory::givenBackFirst)
        malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Sends messages of a header, a text and one large raw part, all sharing one buffer of the sender's.
class LargeMessageSender {
public:
    explicit LargeMessageSender(const BusAddresses& addresses)
        : socket_(bus::busContext(), ::zmq::socket_type::pub), rawPart_(kRawPartBytes, 'r') {
        socket_.set(::zmq::sockopt::linger, 0);
        socket_.connect(addresses.subscribe);
    }
    void send(std::string_view text) {
        const auto header = bus::encodeHeader({bus::toNumber(bus::Channel::Commands), 102, bus::kProtocolVersion});
        socket_.send(::zmq::buffer(header), ::zmq::send_flags::sndmore);
        socket_.send(::zmq::buffer(text), ::zmq::send_flags::sndmore);
        socket_.send(::zmq::message_t(rawPart_.data(), rawPart_.size(), nullptr), ::zmq::send_flags::none);
    }
    static constexpr std::size_t kRawPartBytes = 4'000'000;

private:
    ::zmq::socket_t socket_;
    std::string rawPart_;
};

// ZeroMQ's buffers, the allocator's, the test's threads.
constexpr std::size_t kMemoryMargin = std::size_t{32} << 20;

// A hub, a participant that does not read, another that reads everything on a thread of its own, and a
// sender of 4 MB messages, all on Commands.
class LargeMessagesToAStalledParticipant : public ::testing::Test {
protected:
    static constexpr int kBurst = 300;
    static constexpr std::size_t kAheadOfTheReader = 4;

    LargeMessagesToAStalledParticipant()
        : addresses_(BusAddresses::onFreePorts()),
          proxy_(addresses_.publish, addresses_.subscribe),
          stalled_(std::in_place, addresses_, bus::Channel::Commands),
          other_([this] { readAsTheOther(); }),
          sender_(addresses_) {
        proxy_.start();
    }
    ~LargeMessagesToAStalledParticipant() override {
        stopping_ = true;
        other_.join();
    }

    // Sends the burst once both participants listen, and waits until the reading one has it: the hub has
    // passed all of it on then. What the resident memory grew by meanwhile goes to heldWhileStalled_.
    void sendTheBurst() {
        ASSERT_TRUE(eventually([&] {
            sender_.send("ready");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return otherReady_ && stalled_->readOne(std::chrono::milliseconds(0));
        }));
        while (stalled_->readOne(std::chrono::milliseconds(0))) {
        }
        before_ = residentBytes();
        // A few messages ahead of the reading participant only, so that it never lags by the bound however
        // slowly this machine lets it read.
        for (int number = 0; number < kBurst; ++number) {
            ASSERT_TRUE(eventually([&] { return readByOther_.load() + kAheadOfTheReader > std::size_t(number); },
                                   std::chrono::seconds(60)));
            sender_.send("burst");
        }
        ASSERT_TRUE(eventually([&] { return readByOther_.load() == kBurst; }, std::chrono::seconds(120)))
            << readByOther_.load() << " of " << kBurst;
        heldWhileStalled_ = grownSinceTheBurst();
    }
    std::size_t grownSinceTheBurst(FreedMemory freed = FreedMemory::givenBackFirst) const {
        const std::size_t now = residentBytes(freed);
        return now - std::min(before_, now);
    }
    // ZeroMQ's threads let go of what they passed on a moment after its reader has it.
    bool memoryComesBack() {
        std::size_t left = 0;
        const bool back = eventually([&] {
            left = grownSinceTheBurst(FreedMemory::asTheProgramLeftIt);
            return left < kMemoryMargin;
        });
        EXPECT_TRUE(back) << left / (1 << 20) << " MiB left";
        return back;
    }
    std::size_t loggedDrops() const {
        return loggedHubDrops(log_, fmt::format("{} MiB", bus::kParticipantQueueBytes >> 20));
    }

    LogCapture log_;
    BusAddresses addresses_;
    bus::zmq::ProxyBroker proxy_;
    std::optional<RawReceiver> stalled_;
    std::atomic<std::size_t> readByOther_{0};
    std::atomic<bool> otherReady_{false};
    std::atomic<bool> stopping_{false};
    std::thread other_;
    LargeMessageSender sender_;
    std::size_t before_ = 0;
    std::size_t heldWhileStalled_ = 0;

private:
    void readAsTheOther() {
        RawReceiver receiver(addresses_, bus::Channel::Commands);
        while (!stopping_) {
            if (!receiver.readOne(std::chrono::milliseconds(50)))
                continue;
            readByOther_ += receiver.secondFrame() == "burst" ? 1 : 0;
            otherReady_ = otherReady_ || receiver.secondFrame() == "ready";
        }
    }
};

// The hub holds no more than its byte bound for the stalled participant (plus what ZeroMQ and the allocator
// need around it) and lets the rest go with a count in its log; once the participant reads again it gets
// what was held and every later message, and the memory is given back.
TEST_F(LargeMessagesToAStalledParticipant, TheHubHoldsAtMostItsByteBoundUntilTheParticipantReadsAgain) {
    sendTheBurst();
    EXPECT_LT(heldWhileStalled_, bus::kParticipantQueueBytes + LargeMessageSender::kRawPartBytes + kMemoryMargin)
        << heldWhileStalled_ / (1 << 20) << " MiB held";
    EXPECT_TRUE(eventually([&] { return loggedDrops() > 0; }));

    const std::size_t delivered = stalled_->readAll("burst", std::chrono::milliseconds(2000));
    EXPECT_GT(delivered, 0u);
    EXPECT_LE(delivered * LargeMessageSender::kRawPartBytes,
              bus::kParticipantQueueBytes + LargeMessageSender::kRawPartBytes);
    EXPECT_TRUE(eventually([&] { return loggedDrops() == kBurst - delivered; }))
        << loggedDrops() << " logged, " << kBurst - delivered << " let go";
    for (int number = 0; number < 3; ++number) {
        sender_.send("after");
        ASSERT_TRUE(stalled_->readOne(std::chrono::seconds(10)));
        EXPECT_EQ(stalled_->secondFrame(), "after");
    }
    memoryComesBack();
}

// A stalled participant that goes away takes what the hub held for it along; the others are served on.
TEST_F(LargeMessagesToAStalledParticipant, WhatTheHubHeldForAParticipantThatLeavesIsFreed) {
    sendTheBurst();
    ASSERT_TRUE(eventually([&] { return loggedDrops() > 0; }));
    stalled_.reset();
    // The hub finds the socket gone at its next message for it.
    std::size_t more = 0;
    std::size_t left = 0;
    EXPECT_TRUE(eventually([&] {
        sender_.send("burst");
        ++more;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = grownSinceTheBurst(FreedMemory::asTheProgramLeftIt);
        return left < kMemoryMargin;
    })) << left / (1 << 20) << " MiB left";
    EXPECT_TRUE(eventually([&] { return readByOther_.load() == kBurst + more; }));
    EXPECT_LE(loggedDrops(), kBurst + more);
}

}  // namespace
}  // namespace kestrane::bustest
