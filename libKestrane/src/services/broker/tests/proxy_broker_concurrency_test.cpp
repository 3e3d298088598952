#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"

#include <gtest/gtest.h>

namespace kestrane::bustest {
namespace {

using bus::zmq::ProxyBroker;

TEST(ProxyBroker, EachProxyHasItsOwnControlEndpoint)
{
    const BusAddresses first = BusAddresses::onFreePorts();
    const BusAddresses second = BusAddresses::onFreePorts();
    ProxyBroker one(first.publish, first.subscribe);
    ProxyBroker two(second.publish, second.subscribe);
    EXPECT_NE(one.controlEndpoint(), two.controlEndpoint());
    EXPECT_EQ(one.controlEndpoint().rfind("inproc://kstrControl-", 0), 0u);
    EXPECT_EQ(one.controlEndpoint().size(), std::string("inproc://kstrControl-").size() + 36);
}

TEST(ProxyBroker, TakenPortFailsWithAddressInUseAndLeavesNothingBound)
{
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

TEST(ProxyBroker, ForwardsUntilDestroyedThenFreesBothPorts)
{
    const BusAddresses addresses = BusAddresses::onFreePorts();
    {
        ProxyBroker proxy(addresses.publish, addresses.subscribe);
        proxy.start();
        BusProbe sender(addresses);
        BusProbe receiver(addresses);
        ASSERT_TRUE(eventually([&] {
            sender.send(command(bus::Channel::Events, 102, {{"type", "soundStateChanged"}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !receiver.received.ofType("soundStateChanged").empty();
        }));
    }
    EXPECT_NO_THROW(ProxyBroker(addresses.publish, addresses.subscribe));
}

TEST(ProxyBroker, NeverStartedProxyIsDestroyedWithoutStopCommand)
{
    const BusAddresses addresses = BusAddresses::onFreePorts();
    { ProxyBroker proxy(addresses.publish, addresses.subscribe); }
    EXPECT_NO_THROW(ProxyBroker(addresses.publish, addresses.subscribe));
}

} // namespace
} // namespace kestrane::bustest
