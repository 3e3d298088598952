// The participant docs/bus.md shows, of bare ZeroMQ sockets, on the broker program: it joins (its first
// InitComplete is lost while its subscriptions travel, so it repeats it) and finds itself in the broker's
// list of participants.
#include "BareZeroMqParticipant.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace kestrane::bustest {
namespace bare_participant_test {

using namespace std::chrono_literals;

TEST(ABareZeroMqParticipant, JoinsTheBrokerProgramAndFindsItselfInItsList) {
    const ScratchFolder folder;
    const BusAddresses addresses = BusAddresses::onFreePorts();
    testing::ChildProcess broker(
        {(buildTree() / "tools/broker/kestrane-broker").string(), "--pub", addresses.publish, "--sub", addresses.subscribe},
        folder.path() / "broker.log");
    using Bare = BareZeroMqParticipant;
    Bare participant(addresses.subscribe, addresses.publish, {Bare::Init, Bare::Responses});
    const auto sourceId = participant.join(30s);
    ASSERT_TRUE(sourceId.has_value());
    EXPECT_GE(*sourceId, 102u);

    const auto answer = participant.reply(participant.send(Bare::Commands, {{"type", "GetInitializedAgents"}}),
                                          "Broker", 10s);
    ASSERT_TRUE(answer.has_value());
    bool listed = false;
    for (const auto& group : answer->at("object")) {
        for (const auto& source : group.at("sources"))
            listed = listed || (group.at("sourceType") == "DemoAgent" && source.at("sourceId") == *sourceId &&
                                source.at("sourceUuid") == participant.uuid);
    }
    EXPECT_TRUE(listed) << answer->dump();
    EXPECT_EQ(broker.stop(SIGTERM, 10s), 0);
}

}  // namespace bare_participant_test
}  // namespace kestrane::bustest
