// The content agent's endpoint on a real bus, in this process: its three stages of joining, and
// Shutdown honoured in each of them, from the reactor, controller, registration and timer threads.
#include "StandInPeers.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/bus/BusDatasource.hpp"
#include "kestrane/cdsagent/domain/TokenAuthorizer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace kestrane::cdsa::data::datasources {
namespace {

using namespace std::chrono_literals;
using testrig::StandInPeers;
namespace bus = agents::bus;

constexpr auto kPatience = 60s;

class BusDatasourceOnTheBus : public ::testing::Test {
protected:
    BusDatasourceOnTheBus() { registry::installTokenAuthorizer(std::make_unique<domain::auth::TokenAuthorizer>()); }
    ~BusDatasourceOnTheBus() override {
        datasource.reset();
        registry::installTokenAuthorizer(nullptr);
    }

    void start() {
        AgentConfig config(buildDefaultConfig(), Environment::kProduction);
        config.loadFromText(nlohmann::json{{"brokerPubAddress", peers.addresses.publish},
                                           {"brokerSubAddress", peers.addresses.subscribe}}
                                .dump());
        datasource = std::make_unique<BusDatasource>(config, [this](BusDatasource& endpoint) {
            ++registrations;
            assignedAtRegistration = domain::currentSourceId.load();
            endpoint.configureTokenAuthorizer();
            endpoint.registerShutdownHandler();
        });
    }

    void countShutdowns() {
        datasource->setOnDestroyCallback([this] { ++shutdowns; });
    }

    // Before the peers: the default logger is swapped before any bus thread logs and back after the last ends.
    bustest::LogCapture log;
    StandInPeers peers;
    std::atomic<int> registrations{0};
    std::atomic<std::uint32_t> assignedAtRegistration{0};
    std::atomic<int> shutdowns{0};
    std::unique_ptr<BusDatasource> datasource;
};

TEST_F(BusDatasourceOnTheBus, JoinsAfterTheVersionRegistersOnceAndThenObeysShutdown) {
    start();
    countShutdowns();
    ASSERT_TRUE(bustest::eventually([&] { return !peers.fromAgent("GetNimbelVersion").empty(); }, kPatience));
    EXPECT_TRUE(peers.fromAgent("InitComplete").empty());

    peers.answeringVersion = true;
    ASSERT_TRUE(bustest::eventually([&] { return registrations.load() == 1; }, kPatience));
    EXPECT_NE(assignedAtRegistration.load(), 0U);
    ASSERT_TRUE(bustest::eventually([&] { return !peers.probe.received.ofType("getAccessToken").empty(); }, kPatience));
    ASSERT_TRUE(bustest::eventually([&] { return peers.agentKnowsEarlierParticipants(); }, kPatience));

    peers.sendShutdown("elsewhere", {{"sourceId", assignedAtRegistration.load() + 1000}});
    peers.sendShutdown("you", {{"sourceId", assignedAtRegistration.load()}});
    peers.sendShutdown("again");
    ASSERT_TRUE(bustest::eventually([&] { return shutdowns.load() == 1; }, kPatience));
    EXPECT_EQ(registrations.load(), 1);
}

TEST_F(BusDatasourceOnTheBus, AShutdownBeforeTheCallbackIsSetIsKeptForIt) {
    start();
    // The second request comes a second after the first: by then the endpoint hears the desktop join.
    ASSERT_TRUE(bustest::eventually([&] { return peers.fromAgent("GetNimbelVersion").size() >= 2; }, kPatience));
    peers.desktopJoinsAgain();
    peers.sendShutdown("early");
    peers.sendShutdown("earlier still");
    std::this_thread::sleep_for(200ms);
    countShutdowns();
    ASSERT_TRUE(bustest::eventually([&] { return shutdowns.load() == 1; }, kPatience));
    EXPECT_EQ(registrations.load(), 0);
}

// A refusal names the sender's id only: the command's text is the sender's to choose.
TEST_F(BusDatasourceOnTheBus, RefusesShutdownFromAnyoneButTheBrokerAndTheDesktop) {
    start();
    countShutdowns();
    peers.answeringVersion = true;
    ASSERT_TRUE(bustest::eventually([&] { return registrations.load() == 1 && peers.agentKnowsEarlierParticipants(); },
                                    kPatience));

    const auto refused = [&](std::uint32_t sender) {
        return log.count("Shutdown from source id " + std::to_string(sender) + " refused") > 0;
    };
    ASSERT_TRUE(bustest::eventually(
        [&] {
            peers.sendForeignShutdowns("secret words");
            return bustest::eventually(
                [&] { return refused(peers.otherAgentId.load()) && refused(StandInPeers::kUnknownSenderId); }, 200ms);
        },
        kPatience));
    EXPECT_EQ(shutdowns.load(), 0);
    EXPECT_EQ(log.count("secret words"), 0U);

    peers.sendShutdownAsBroker("test over");
    ASSERT_TRUE(bustest::eventually([&] { return shutdowns.load() == 1; }, kPatience));
    datasource.reset();  // its threads log no more once the capture goes
}

TEST_F(BusDatasourceOnTheBus, GoesAwayCleanlyWhileJoining) {
    start();
    peers.answeringVersion = true;
    ASSERT_TRUE(bustest::eventually([&] { return !peers.fromAgent("GetNimbelVersion").empty(); }, kPatience));
    datasource.reset();
    EXPECT_LE(registrations.load(), 1);
}

}  // namespace
}  // namespace kestrane::cdsa::data::datasources
