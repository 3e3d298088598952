// The agent program on a real bus: it joins, answers, and a Shutdown ends it within a second.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;

TEST(AgentProgram, JoinsTheBusAndEndsWithinASecondOfAShutdown)
{
    testing::PrivatePulseAudio sound;
    const auto addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker(addresses);
    setenv("KESTRANE_BROKER_PUB_ADDRESS", addresses.publish.c_str(), 1);
    setenv("KESTRANE_BROKER_SUB_ADDRESS", addresses.subscribe.c_str(), 1);
    // Under LeakSanitizer the program would end with a leak report about memory that ALSA's plugins keep to
    // process end (their frames unknown once unloaded); the agent's own code is leak-checked in-process by the
    // other agent tests. The exit code asked for here is the program's own.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    testing::ChildProcess agent({KESTRANE_AGENT_PROGRAM});
    tools::BusClient client({addresses.publish, addresses.subscribe});

    // Answered once the agent is on the bus.
    std::optional<agents::bus::Message> reply;
    for (int attempt = 0; attempt < 60 && !reply; ++attempt) reply = client.request("GetVolumeGain", {{"type", "monitor"}}, {}, 500ms);
    ASSERT_TRUE(reply);
    const auto agentId = reply->header.sourceId;
    ASSERT_NE(agentId, 0u);
    // The agent takes Shutdown once it has registered it after its handshake.
    std::this_thread::sleep_for(500ms);

    client.send("Shutdown", {{"reason", "test"}, {"sourceId", agentId}});
    EXPECT_EQ(agent.waitFor(1s), 0);
}

}  // namespace
}  // namespace kestrane::audioagent
