#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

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

// A library may call exit() while participants run (the web engine does when its sandbox cannot start):
// the bus context's termination at exit must not wait for ever on the loop's sockets.
TEST(ReactorChannels, AnExitWhileTheLoopRunsEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A hang ends in SIGALRM instead of the exit status.
            ::alarm(20);
            const BusAddresses addresses = BusAddresses::onFreePorts();
            bus::zmq::ProxyBroker proxy(addresses.publish, addresses.subscribe);
            proxy.start();
            // Never destroyed, as nothing of a program is when a library calls exit() under it.
            static auto* participant = new bus::Reactor(configFor(addresses, {Channel::Commands, Channel::Events}));
            static auto* thread = new bus::WorkerThread([] { participant->run(); }, [] { participant->stop(); });
            thread->start();
            static auto* sender = new BusProbe(addresses);
            sender->send(command(Channel::Commands, 5, {{"type", "command"}}));
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace reactor_channels_test
}  // namespace kestrane::bustest
