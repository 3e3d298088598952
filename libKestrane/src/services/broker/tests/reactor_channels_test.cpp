#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"

#include <gtest/gtest.h>

namespace kestrane::bustest {
namespace reactor_channels_test {

using bus::Channel;

bus::ReactorConfig configFor(const BusAddresses& addresses, std::vector<Channel> channels, Inbox* inbox = nullptr) {
    bus::ReactorConfig config{[inbox](bus::Message message) {
                                  if (inbox)
                                      inbox->add(std::move(message));
                              },
                              nullptr, addresses.publish, addresses.subscribe, std::chrono::milliseconds(10)};
    config.channels = std::move(channels);
    return config;
}

TEST(ReactorChannels, RefusesNoChannelTooManyOrOneTwice) {
    const BusAddresses nowhere = BusAddresses::onFreePorts();
    EXPECT_THROW(bus::Reactor(configFor(nowhere, {})), std::invalid_argument);
    EXPECT_THROW(bus::Reactor(configFor(nowhere, {Channel::Init, Channel::Commands, Channel::Init})),
                 std::invalid_argument);
    EXPECT_THROW(bus::Reactor(configFor(nowhere, {Channel::Responses, Channel::Init, Channel::Commands, Channel::Errors,
                                                  Channel::Events, Channel::Stats})),
                 std::invalid_argument);
}

TEST(ReactorChannels, HearsOnlyTheChannelsItSubscribedTo) {
    const BusAddresses addresses = BusAddresses::onFreePorts();
    bus::zmq::ProxyBroker proxy(addresses.publish, addresses.subscribe);
    proxy.start();
    Inbox heard;
    bus::Reactor listener(configFor(addresses, {Channel::Commands}, &heard));
    bus::WorkerThread thread([&] { listener.run(); }, [&] { listener.stop(); });
    thread.start();
    BusProbe sender(addresses);

    // Each reply goes through the hub just before its command, which the listener does hear.
    ASSERT_TRUE(eventually([&] {
        sender.send(command(Channel::Responses, 5, {{"type", "reply"}}));
        sender.send(command(Channel::Commands, 5, {{"type", "command"}}));
        return eventually([&] { return !heard.ofType("command").empty(); }, std::chrono::milliseconds(100));
    }));
    thread.stop();
    EXPECT_TRUE(heard.ofType("reply").empty());
}

}  // namespace reactor_channels_test
}  // namespace kestrane::bustest
