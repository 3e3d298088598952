/*
 * Runs a ProxyBroker on local TCP ports and checks how it takes them, forwards messages and gives
 * the ports back. The constructor binds both addresses, so the port tests never call start(). The
 * forwarding tests go through ProxyWithTwoProbes and wait for receiverListens() first, because a
 * message published before the subscription arrives is lost. Whether a port is free again is
 * checked by constructing another proxy on it, which throws if the address is still bound.
 */
#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"

#include <gtest/gtest.h>

namespace kestrane::bustest {
namespace {

using bus::zmq::ProxyBroker;

// A started proxy with a sender and a receiver on it.
struct ProxyWithTwoProbes {
    explicit ProxyWithTwoProbes(const BusAddresses& addresses)
        : proxy(addresses.publish, addresses.subscribe),
          started((proxy.start(), true)),
          sender(addresses),
          receiver(addresses) {}
    // Subscriptions travel asynchronously: sends until the receiver has seen one event.
    bool receiverListens() {
        return eventually([&] {
            sender.send(command(bus::Channel::Events, 102, {{"type", "soundStateChanged"}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !receiver.received.ofType("soundStateChanged").empty();
        });
    }

    // The order of these members matters: they are initialised from top to bottom, so the comma
    // expression behind started calls proxy.start() before either probe is built. Destruction runs
    // the other way, so both probes are gone before the proxy.
    ProxyBroker proxy;
    bool started;
    BusProbe sender;
    BusProbe receiver;
};

TEST(ProxyBroker, EachProxyHasItsOwnControlEndpoint) {
    const BusAddresses first = BusAddresses::onFreePorts();
    const BusAddresses second = BusAddresses::onFreePorts();
    ProxyBroker one(first.publish, first.subscribe);
    ProxyBroker two(second.publish, second.subscribe);
    EXPECT_NE(one.controlEndpoint(), two.controlEndpoint());
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(one.controlEndpoint().rfind("inproc://kstrControl-", 0), 0u);
    EXPECT_EQ(one.controlEndpoint().size(), std::string("inproc://kstrControl-").size() + 36);
}

TEST(ProxyBroker, TakenPortFailsWithAddressInUseAndLeavesNothingBound) {
    const BusAddresses taken = BusAddresses::onFreePorts();
    ProxyBroker holder(taken.publish, taken.subscribe);
    const std::string freePublish = "tcp://127.0.0.1:" + std::to_string(freeTcpPort());
    try {
        ProxyBroker second(freePublish, taken.subscribe);
        FAIL() << "bound a taken port";
    } catch (const ::zmq::error_t& error) {
        EXPECT_EQ(error.num(), EADDRINUSE);
    }
    // The publish port the failed proxy had bound is free again.
    EXPECT_NO_THROW(ProxyBroker(freePublish, "tcp://127.0.0.1:" + std::to_string(freeTcpPort())));
}

TEST(ProxyBroker, ForwardsUntilDestroyedThenFreesBothPorts) {
    const BusAddresses addresses = BusAddresses::onFreePorts();
    {
        // The inner scope destroys the probes and the running proxy before the same addresses are
        // bound again below.
        ProxyWithTwoProbes wire(addresses);
        ASSERT_TRUE(wire.receiverListens());
    }
    EXPECT_NO_THROW(ProxyBroker(addresses.publish, addresses.subscribe));
}

// A reactor publishes the header, the envelope and each raw part as frames of one message.
TEST(ProxyBroker, CarriesEveryFrameOfAMessageIntact) {
    ProxyWithTwoProbes wire(BusAddresses::onFreePorts());
    ASSERT_TRUE(wire.receiverListens());
    // Row 0 has no raw parts, row 1 one part of three bytes, and row 2 an empty part before one of
    // 70000 bytes. For row 2 the info built below lists index 0 with size 0 and index 1 with size
    // 70000, so an empty frame must keep its place.
    const std::vector<std::vector<std::vector<std::uint8_t>>> rawPartLists = {
        {}, {{1, 2, 3}}, {{}, std::vector<std::uint8_t>(70000, 7)}};
    for (std::size_t row = 0; row < rawPartLists.size(); ++row) {
        const auto& parts = rawPartLists[row];
        nlohmann::json info = nlohmann::json::array();
        for (std::size_t index = 0; index < parts.size(); ++index)
            info.push_back({{"index", index}, {"size", parts[index].size()}});
        // Large enough that a reused encoding buffer would be let go afterwards.
        const std::string text(row == 2 ? 100000 : 10, 'x');
        // A type for each row keeps front() below from returning the message of an earlier row.
        const std::string type = "frames" + std::to_string(row);
        bus::Message message =
            command(bus::Channel::Events, 102, {{"type", type}, {"text", text}, {"rawDataInfo", info}});
        message.rawData = parts;
        wire.sender.send(message);
        ASSERT_TRUE(eventually([&] { return !wire.receiver.received.ofType(type).empty(); })) << row;
        const bus::Message arrived = wire.receiver.received.ofType(type).front();
        EXPECT_EQ(arrived.header.channel, bus::toNumber(bus::Channel::Events));
        EXPECT_EQ(arrived.header.sourceId, 102u);
        EXPECT_EQ(arrived.payload, message.payload);
        EXPECT_EQ(arrived.rawData, parts) << row;
    }
    EXPECT_TRUE(wire.sender.errors().empty());
}

TEST(ProxyBroker, NeverStartedProxyIsDestroyedWithoutStopCommand) {
    const BusAddresses addresses = BusAddresses::onFreePorts();
    { ProxyBroker proxy(addresses.publish, addresses.subscribe); }
    EXPECT_NO_THROW(ProxyBroker(addresses.publish, addresses.subscribe));
}

}  // namespace
}  // namespace kestrane::bustest
