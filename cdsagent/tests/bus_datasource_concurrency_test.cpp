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
            // The id before the count: the count is what a test waits for before it reads the id.
            assignedAtRegistration = domain::currentSourceId.load();
            ++registrations;
            endpoint.configureTokenAuthorizer();
            endpoint.registerShutdownHandler();
        });
    }

    // What every participant in this process logged, for a failure's message.
    std::string capturedLog() const {
        std::string text;
        for (const auto& line : log.lines())
            text += line;
        return text;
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
    // The agent asks the broker about the desktop it heard join; the desktop's Shutdown stops the broker too,
    // so it goes out once the answer is in.
    const std::uint32_t desktop = peers.idOf(*peers.client);
    ASSERT_TRUE(bustest::eventually([&] { return peers.agentWasToldOfDesktop(desktop); }, kPatience));
    peers.sendShutdown("early");
    peers.sendShutdown("earlier still");
    std::this_thread::sleep_for(200ms);
    countShutdowns();
    ASSERT_TRUE(bustest::eventually([&] { return shutdowns.load() == 1; }, kPatience));
    EXPECT_EQ(registrations.load(), 0);
}

// A refusal names the sender's id only: the command's text is the sender's to choose.
TEST_F(BusDatasourceOnTheBus, RefusesShutdownFromAnyoneButADesktopTheBrokerRegistered) {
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
                [&] { return refused(peers.otherAgentId.load()) && refused(StandInPeers::kUnknownSenderId); }, 1500ms);
        },
        kPatience));
    EXPECT_EQ(shutdowns.load(), 0);
    EXPECT_EQ(log.count("secret words"), 0U);

    peers.sendShutdown("test over");
    ASSERT_TRUE(bustest::eventually([&] { return shutdowns.load() == 1; }, kPatience));
    datasource.reset();  // its threads log no more once the capture goes
}

// What a confused or stale peer sends before a Shutdown under an id it was never given: each case's last
// command must be refused, and the desktop's own Shutdown obeyed afterwards.
struct ForgedShutdown {
    const char* name;
    // Sends the forgery; returns the header id its Shutdown carries.
    std::uint32_t (*send)(StandInPeers& peers);
};

constexpr std::uint32_t kForgedId = 7777;

bus::Message shutdownUnder(std::uint32_t sender, const bus::Uuid& uuid) {
    auto message = StandInPeers::shutdown(sender, "forged");
    message.payload["sourceUuid"] = uuid.toString();
    return message;
}

class ForgedShutdowns : public BusDatasourceOnTheBus, public ::testing::WithParamInterface<ForgedShutdown> {};

TEST_P(ForgedShutdowns, AreRefusedAndTheDesktopIsStillObeyed) {
    start();
    countShutdowns();
    peers.answeringVersion = true;
    ASSERT_TRUE(bustest::eventually([&] { return registrations.load() == 1 && peers.agentKnowsEarlierParticipants(); },
                                    kPatience));

    const std::uint32_t forgedSender = GetParam().send(peers);
    // The broker and the agent each give their verdict, in either order; the agent may first hold the command
    // for the broker's answer, so the broker's refusal alone says nothing of the agent's.
    const auto refusals = [&] {
        return log.count("Shutdown from source id " + std::to_string(forgedSender) + " refused");
    };
    ASSERT_TRUE(bustest::eventually([&] { return refusals() >= 2; }, kPatience))
        << refusals() << " refusals; the bus's log:\n"
        << capturedLog();
    EXPECT_EQ(shutdowns.load(), 0) << capturedLog();

    peers.sendShutdown("test over");
    ASSERT_TRUE(bustest::eventually([&] { return shutdowns.load() == 1; }, kPatience)) << capturedLog();
    datasource.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedShutdowns,
    ::testing::Values(
        // Never joined, and claims the broker's id.
        ForgedShutdown{"UnderTheBrokersId",
                       [](StandInPeers& peers) {
                           peers.probe.send(shutdownUnder(bus::kBrokerSourceId, bus::Uuid::generate()));
                           return bus::kBrokerSourceId;
                       }},
        // Answers its own handshake as the broker, with an id the broker never gave.
        ForgedShutdown{"AfterAForgedInitAck",
                       [](StandInPeers& peers) {
                           const auto uuid = bus::Uuid::generate();
                           peers.probe.send(bustest::command(bus::Channel::Init, 0,
                                                             {{"type", "InitComplete"},
                                                              {"id", "forged-handshake"},
                                                              {"sourceType", "UI"},
                                                              {"sourceUuid", uuid.toString()}}));
                           peers.probe.send(bustest::command(bus::Channel::Init, bus::kBrokerSourceId,
                                                             {{"type", "InitAck"},
                                                              {"id", "forged-handshake"},
                                                              {"object", {{"sourceId", kForgedId}}},
                                                              {"sourceType", "Broker"}}));
                           peers.probe.send(shutdownUnder(kForgedId, uuid));
                           return kForgedId;
                       }},
        // A broker's report nobody asked for, naming a desktop that never joined.
        ForgedShutdown{"AfterAForgedAgentList",
                       [](StandInPeers& peers) {
                           const auto uuid = bus::Uuid::generate();
                           peers.probe.send(bustest::command(
                               bus::Channel::Responses, bus::kBrokerSourceId,
                               {{"type", "GetInitializedAgents"},
                                {"id", bus::Uuid::generate().toString()},
                                {"object",
                                 {{{"sourceType", "UI"},
                                   {"sources", {{{"sourceId", kForgedId}, {"sourceUuid", uuid.toString()}}}}}}},
                                {"sourceType", "Broker"}}));
                           peers.probe.send(shutdownUnder(kForgedId, uuid));
                           return kForgedId;
                       }},
        // The id of a desktop that has left, or of this run's desktop, under another participant's UUID: a
        // command replayed from an earlier run, whose desktop had the same id.
        ForgedShutdown{"UnderALeftDesktopsId",
                       [](StandInPeers& peers) {
                           std::uint32_t leftId = 0;
                           {
                               tools::BusClient passing(
                                   tools::BusClient::Addresses{peers.addresses.publish, peers.addresses.subscribe});
                               leftId = peers.idOf(passing);
                           }
                           peers.probe.send(shutdownUnder(leftId, bus::Uuid::generate()));
                           return leftId;
                       }},
        ForgedShutdown{"ReplayedFromAnEarlierRun",
                       [](StandInPeers& peers) {
                           const std::uint32_t desktopId = peers.idOf(*peers.client);
                           peers.probe.send(shutdownUnder(desktopId, bus::Uuid::generate()));
                           return desktopId;
                       }},
        // More handshakes as the desktop than the agent keeps desktops; the real desktop joined first.
        ForgedShutdown{"AfterACrowdOfDesktops",
                       [](StandInPeers& peers) {
                           for (std::size_t i = 0; i < 1100; ++i) {
                               const std::string id = "crowd-" + std::to_string(i);
                               peers.probe.send(bustest::command(bus::Channel::Init, 0,
                                                                 {{"type", "InitComplete"},
                                                                  {"id", id},
                                                                  {"sourceType", "UI"},
                                                                  {"sourceUuid", bus::Uuid::generate().toString()}}));
                               if (i % 100 == 99) {
                                   bustest::eventually(
                                       [&] { return !peers.probe.received.matching([&](const bus::Message& message) {
                                                                                return message.payload.value("id", "") == id;
                                                                            })
                                                         .empty(); },
                                       std::chrono::seconds(60));
                               }
                           }
                           peers.probe.send(shutdownUnder(kForgedId, bus::Uuid::generate()));
                           return kForgedId;
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusDatasourceOnTheBus, GoesAwayCleanlyWhileJoining) {
    start();
    peers.answeringVersion = true;
    ASSERT_TRUE(bustest::eventually([&] { return !peers.fromAgent("GetNimbelVersion").empty(); }, kPatience));
    datasource.reset();
    EXPECT_LE(registrations.load(), 1);
}

}  // namespace
}  // namespace kestrane::cdsa::data::datasources
