#include "BusTestSupport.hpp"
#include "kestrane/broker/ProxyBroker.hpp"
#include "kestrane/broker/PublicBroker.hpp"
#include "kestrane/bus/ShutdownMessageHandler.hpp"
#include "kestrane/bus/ReportedParticipants.hpp"
#include "kestrane/bus/ShutdownSenders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <regex>

namespace kestrane::bustest {
namespace {

using bus::Channel;
using bus::SourceType;

// A broker served on its own thread, an agent that registers a ShutdownMessageHandler with the id it was
// given, as the agents do, and a desktop that completed its handshake (only it may stop the broker).
class ShutdownOnTheBus : public testing::Test {
protected:
    void SetUp() override {
        agent.start();
        desktop.start();
        ASSERT_TRUE(eventually([&] { return agentId != 0 && desktopId != 0; }));
        ASSERT_TRUE(agent.controller().registerHandler(std::make_unique<bus::ShutdownMessageHandler>(
            [this](bus::ShutdownReason reason) {
                std::lock_guard lock(mutex);
                reasons.push_back(std::move(reason));
            },
            agentId.load())));
        // The probe is connected once the broker has answered it.
        ASSERT_TRUE(eventually([&] {
            probe.send(command(Channel::Commands, 5, {{"type", "GetInitializedAgents"}, {"id", "warm-up"}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return !probe.received.responsesOfType("GetInitializedAgents").empty();
        }));
    }

    void TearDown() override {
        broker->stop();
        if (brokerRun.valid())
            brokerRun.wait();
    }

    void sendShutdown(std::uint32_t senderId, nlohmann::json object, const bus::Uuid& senderUuid = bus::Uuid::generate()) {
        probe.send(command(Channel::Commands, senderId,
                           {{"type", "Shutdown"},
                            {"id", "s"},
                            {"object", std::move(object)},
                            {"sourceType", "UI"},
                            {"sourceUuid", senderUuid.toString()}}));
    }
    // Under the identity the desktop registered with.
    void sendShutdownAsDesktop(nlohmann::json object) {
        sendShutdown(desktopId, std::move(object), desktop.controller().source().sourceUuid);
    }

    // Handshakes of `count` participants of that source type, in rounds the bus's queues take whole: each
    // round waits for the broker's answer to its last handshake (not for the probe's own request, which it
    // also hears), so that the broker has registered every handshake of the round.
    void registerMany(std::size_t count, const std::string& sourceType, std::size_t round) {
        const auto answered = [&](const std::string& id) {
            return !probe.received
                        .matching([&](const bus::Message& message) {
                            return message.payload.value("type", "") == "InitAck" &&
                                   message.payload.value("id", "") == id;
                        })
                        .empty();
        };
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = "many-" + std::to_string(i);
            probe.send(command(Channel::Init, 0,
                               {{"type", "InitComplete"},
                                {"id", id},
                                {"sourceType", sourceType},
                                {"sourceUuid", bus::Uuid::generate().toString()}}));
            if (i % round == round - 1)
                ASSERT_TRUE(eventually([&] { return answered(id); }, std::chrono::seconds(60)));
        }
    }

    std::vector<bus::ShutdownReason> receivedReasons() {
        std::lock_guard lock(mutex);
        return reasons;
    }

    bool brokerStopped() { return brokerRun.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }

    LogCapture log;
    // Before the agent, whose controller thread records into them until the agent goes.
    std::mutex mutex;
    std::vector<bus::ShutdownReason> reasons;
    BusAddresses addresses = BusAddresses::onFreePorts();
    std::unique_ptr<broker::PublicBroker> broker =
        std::make_unique<broker::PublicBroker>(addresses.publish, addresses.subscribe);
    std::future<void> brokerRun = std::async(std::launch::async, [this] { broker->run(); });
    BusProbe probe{addresses};
    std::atomic<std::uint32_t> agentId{0};
    Participant agent{addresses, participantConfig(SourceType::CDSAgent, [this](std::uint32_t id) { agentId = id; })};
    std::atomic<std::uint32_t> desktopId{0};
    Participant desktop{addresses, participantConfig(SourceType::UI, [this](std::uint32_t id) { desktopId = id; })};
};

TEST_F(ShutdownOnTheBus, AddressedToAnotherIdStopsNobody) {
    sendShutdown(5, {{"reason", "not for you"}, {"sourceId", 150}});
    sendShutdown(5, {{"reason", "restart"}, {"sourceId", agentId.load()}});
    ASSERT_TRUE(eventually([&] { return receivedReasons().size() == 1; }));
    EXPECT_EQ(receivedReasons()[0], (bus::ShutdownReason{"restart", 5}));
    EXPECT_FALSE(brokerStopped());
}

TEST_F(ShutdownOnTheBus, FromAnUninitialisedSenderIsSkippedByEveryone) {
    sendShutdown(0, {{"reason", "Application finished"}});
    sendShutdown(5, {{"reason", "restart"}, {"sourceId", agentId.load()}});
    ASSERT_TRUE(eventually([&] { return receivedReasons().size() == 1; }));
    EXPECT_EQ(receivedReasons()[0].reason, "restart");
    EXPECT_FALSE(brokerStopped());
}

TEST_F(ShutdownOnTheBus, AddressedToTheBrokerStopsOnlyTheBroker) {
    sendShutdownAsDesktop({{"reason", "Application finished"}, {"sourceId", 1}});
    ASSERT_TRUE(eventually([&] { return brokerStopped(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the agent had the same chance to see it
    EXPECT_TRUE(receivedReasons().empty());
}

TEST_F(ShutdownOnTheBus, UnaddressedStopsEveryoneAndFreesBothPorts) {
    sendShutdownAsDesktop({{"reason", "Application finished"}});
    ASSERT_TRUE(eventually([&] { return brokerStopped(); }));
    ASSERT_TRUE(eventually([&] { return receivedReasons().size() == 1; }));
    EXPECT_EQ(receivedReasons()[0], (bus::ShutdownReason{"Application finished", desktopId}));
    // A second Shutdown is no error.
    broker->stop();
    EXPECT_EQ(log.count("error "), 0u);

    EXPECT_NO_THROW(bus::zmq::ProxyBroker(addresses.publish, addresses.subscribe));
}

// Any local process can publish on the hub under any header: the broker stops only for a desktop it registered
// in this run, under that desktop's UUID, and names nothing of a refused command but the sender.
TEST_F(ShutdownOnTheBus, TheBrokerRefusesSendersThatAreNoRegisteredDesktop) {
    const bus::Uuid desktopUuid = desktop.controller().source().sourceUuid;
    sendShutdown(5, {{"reason", "secret words"}, {"sourceId", 1}}, desktopUuid);
    sendShutdown(agentId.load(), {{"reason", "secret words"}}, agent.controller().source().sourceUuid);
    sendShutdown(bus::kBrokerSourceId, {{"reason", "secret words"}});
    // The desktop's id under another UUID: a command recorded in an earlier run, whose desktop got the same id.
    sendShutdown(desktopId, {{"reason", "secret words"}});
    // Commands are handled in order: once the probe has its answer, all were seen.
    probe.send(command(Channel::Commands, 5, {{"type", "GetInitializedAgents"}, {"id", "after"}}));
    ASSERT_TRUE(eventually([&] {
        return !probe.received
                    .matching([](const bus::Message& message) {
                        return message.header.channel == bus::toNumber(Channel::Responses) &&
                               message.payload.value("id", "") == "after";
                    })
                    .empty();
    }));
    EXPECT_EQ(log.count("refused"), 4u);
    EXPECT_FALSE(brokerStopped());
    EXPECT_EQ(log.count("Shutdown from source id 5 refused"), 1u);
    EXPECT_EQ(log.count("Shutdown from source id " + std::to_string(desktopId.load()) + " refused"), 1u);
    EXPECT_EQ(log.count("secret words"), 0u);
}

// More handshakes as the desktop than the broker keeps desktops: the first one keeps its place.
TEST_F(ShutdownOnTheBus, HandshakesAsTheDesktopCannotCrowdOutTheFirstOne) {
    registerMany(bus::ShutdownSenders::kMaxDesktops + 76, "UI", 100);
    sendShutdownAsDesktop({{"reason", "Application finished"}});
    ASSERT_TRUE(eventually([&] { return brokerStopped(); }));
    ASSERT_TRUE(eventually([&] { return receivedReasons().size() == 1; }));  // the agent's too, before it goes
}

// The summed counts of the lines that say how many desktops registered beyond the broker's cap.
std::size_t loggedDesktopsBeyondCap(const LogCapture& log) {
    return log.summedCounts(
        std::regex("warning ([0-9]+) desktops registered beyond the 1024 whose Shutdown the broker obeys"));
}

// Handshakes as a desktop past the cap, at the rate a sender likes, leave one line a second with a count, and
// the count of the last second reaches the log once the broker hears anything more.
TEST_F(ShutdownOnTheBus, DesktopsBeyondTheCapAreCountedInOneLineASecond) {
    constexpr std::size_t kBeyond = 5000;
    // Each handshake's debug line would push the warnings out of the captured lines.
    spdlog::default_logger()->set_level(spdlog::level::info);
    const auto start = std::chrono::steady_clock::now();
    // The fixture's desktop is the first.
    registerMany(bus::ShutdownSenders::kMaxDesktops - 1 + kBeyond, "UI", 1000);
    EXPECT_TRUE(eventually([&] {
        probe.send(command(Channel::Commands, 5, {{"type", "GetInitializedAgents"}, {"id", "later"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return loggedDesktopsBeyondCap(log) == kBeyond;
    })) << loggedDesktopsBeyondCap(log);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(log.count("desktops registered beyond"), static_cast<std::size_t>(seconds.count()) + 1);
}

// A registry of tens of thousands would make an answer beyond what participants read: the answer names the
// first registrations of each type, the desktop among them, and says in the log what it left out. Twice the
// number named per type shows the cut; more only costs the broker's handshakes (minutes under ThreadSanitizer).
TEST_F(ShutdownOnTheBus, AHugeRegistryIsAnsweredWithinTheEnvelopeLimits) {
    registerMany(broker::PublicBroker::kMaxReportedPerType * 2, "CDSAgent", 1000);
    probe.send(command(Channel::Commands, 5, {{"type", "GetInitializedAgents"}, {"id", "registry"}}));
    const auto answer = [&] {
        return probe.received.matching([](const bus::Message& m) {
            return m.header.channel == bus::toNumber(Channel::Responses) && m.payload.value("id", "") == "registry";
        });
    };
    ASSERT_TRUE(eventually([&] { return !answer().empty(); }, std::chrono::seconds(60)));
    const auto participants = bus::reportedParticipants(answer().at(0).payload);
    const auto desktops = std::count_if(participants.begin(), participants.end(), [&](const bus::MessageSource& source) {
        return source.sourceType == SourceType::UI && source.sourceId == desktopId.load();
    });
    EXPECT_EQ(desktops, 1);
    EXPECT_EQ(participants.size(), broker::PublicBroker::kMaxReportedPerType + 1);
    EXPECT_GE(log.count("more are left out"), 1u);
    sendShutdownAsDesktop({{"reason", "Application finished"}});
    ASSERT_TRUE(eventually([&] { return brokerStopped(); }));
}

}  // namespace
}  // namespace kestrane::bustest
