// Bursts larger than ZeroMQ's default queues, through the real hub: nothing is lost without a trace.
#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/QueueLimits.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <zmq_addon.hpp>

#include <gtest/gtest.h>

#include <future>
#include <iterator>
#include <regex>

namespace kestrane::bustest {
namespace {

// About a kilobyte, as a usual request with its object: a burst of them is more than the sockets' buffers hold.
bus::Message ping(int number) {
    return command(bus::Channel::Commands, 102,
                   {{"type", "ping"}, {"number", number}, {"object", std::string(1000, 'x')}});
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
    const auto reportedCount = [&] { return log.summedCounts(reported); };
    EXPECT_TRUE(eventually([&] { return reportedCount() == refused; })) << reportedCount();
    senderThread.stop();
}

// A participant that stops reading while more than the hub holds for it passes: the bus waits for it once
// (ProxyBroker::kStallGrace), then the others get everything, also in bursts of as many as their own queues
// hold, a hundred times what the hub holds; it gets what the hub held, and the hub's log says that it let
// messages go.
TEST(BusUnderFlood, TheHubLogsThatItLetsMessagesGoForAParticipantThatDoesNotRead) {
    LogCapture log;
    // Subscribers on ipc://, as on the desktop program's bus, where the system's buffers of the stalled
    // connection take less than half what the hub holds, so that the stall is one run; the sender on TCP,
    // whose buffers let the sender's queue count its room back while the hub keeps up.
    const ScratchFolder folder;
    const BusAddresses addresses{BusAddresses::inFolder(folder.path()).publish, BusAddresses::onFreePorts().subscribe};
    bus::zmq::ProxyBroker proxy(addresses.publish, addresses.subscribe);
    proxy.start();
    ::zmq::socket_t stalled(bus::busContext(), ::zmq::socket_type::sub);
    stalled.set(::zmq::sockopt::linger, 0);
    stalled.set(::zmq::sockopt::rcvhwm, 1);
    stalled.set(::zmq::sockopt::subscribe, "");
    stalled.connect(addresses.publish);
    BusProbe sender(addresses);
    const auto readOne = [&](std::chrono::milliseconds wait) {
        stalled.set(::zmq::sockopt::rcvtimeo, static_cast<int>(wait.count()));
        std::vector<::zmq::message_t> frames;
        return ::zmq::recv_multipart(stalled, std::back_inserter(frames)).has_value();
    };
    ASSERT_TRUE(eventually([&] {
        sender.send(command(bus::Channel::Commands, 102, {{"type", "ready"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !sender.received.ofType("ready").empty() && readOne(std::chrono::milliseconds(0));
    }));
    while (readOne(std::chrono::milliseconds(0))) {}

    const std::string letGo = fmt::format(
        "The broker let bus messages go for participants that do not read (1 runs since the last line; ZeroMQ tells "
        "of a run's first message only): more than {} were waiting for one of them",
        bus::kHubQueueMessages);
    // What the sender sends while the bus waits, waits in its own queue, of which ZeroMQ counts the room in
    // steps: the bursts come once the hub has let the stalled socket go.
    int stall = 0;
    ASSERT_TRUE(eventually([&] {
        for (const int end = stall + bus::kHubQueueMessages; stall < end; ++stall) {
            if (!sender.send(ping(stall)))
                return false;
        }
        return eventually([&] { return sender.received.ofType("ping").size() == std::size_t(stall); },
                          std::chrono::seconds(10)) &&
               eventually([&] { return log.count(letGo) == 1; }, std::chrono::milliseconds(100));
    }, std::chrono::seconds(60)));
    const int kStall = stall;
    const int kBurst = kStall + bus::kSocketQueueMessages + 20'000;
    constexpr int kRound = bus::kSocketQueueMessages;
    for (int number = kStall; number < kBurst; ++number) {
        ASSERT_TRUE(sender.send(ping(number))) << number;
        if ((number - kStall) % kRound == kRound - 1 || number == kBurst - 1) {
            ASSERT_TRUE(eventually([&] { return sender.received.ofType("ping").size() == std::size_t(number) + 1; },
                                   std::chrono::seconds(60)));
        }
    }
    EXPECT_TRUE(eventually([&] { return log.count(letGo) == 1; }));
    std::size_t delivered = 0;
    while (readOne(std::chrono::milliseconds(2000)))
        ++delivered;
    EXPECT_GE(delivered, std::size_t(bus::kHubQueueMessages) - 1);
    EXPECT_LT(delivered, std::size_t(kBurst));
}

}  // namespace
}  // namespace kestrane::bustest
