#include "BrokerThread.hpp"
#include "BusTestSupport.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace kestrane::bustest {
namespace {

using bus::Channel;
using bus::SourceType;

nlohmann::json initComplete(const std::string& id, const std::string& uuid, const std::string& type) {
    return {
        {"type", "InitComplete"}, {"id", id}, {"sourceUuid", uuid}, {"sourceType", type}, {"sourceVersion", "0.7.37"}};
}

class Handshake : public testing::Test {
protected:
    LogCapture log;  // first in, last out: swaps the default logger only while no bus thread runs
    BusAddresses addresses = BusAddresses::onFreePorts();
    BrokerThread broker{addresses};
    BusProbe probe{addresses};

    // Until the probe's subscriptions reach the broker, replies can be lost: warm up with a request
    // whose answer changes nothing, until the broker's answer (not the probe's own request, which it
    // also hears) has arrived.
    void SetUp() override {
        ASSERT_TRUE(eventually([&] {
            probe.send(command(Channel::Commands, 0, {{"type", "GetInitializedAgents"}, {"id", "warm-up"}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return !probe.received.responsesOfType("GetInitializedAgents").empty();
        }));
    }

    std::vector<bus::Message> initAcksFor(const std::string& id) {
        return probe.received.matching([&](const bus::Message& message) {
            return message.payload.value("type", "") == "InitAck" && message.payload.value("id", "") == id;
        });
    }
};

TEST_F(Handshake, TwoParticipantsGetIdsFromOneHundredTwoAndSeeEachOther) {
    std::atomic<std::uint32_t> audioId{0};
    std::atomic<std::uint32_t> contentId{0};
    std::mutex seenMutex;
    std::set<std::pair<SourceType, std::uint32_t>> seenByAudio;

    auto audioConfig = participantConfig(SourceType::AudioAgent, [&](std::uint32_t id) { audioId = id; });
    audioConfig.agentInitializedCallback = [&](const bus::MessageSource& source) {
        std::lock_guard lock(seenMutex);
        seenByAudio.insert({source.sourceType, source.sourceId});
    };
    Participant audio(addresses, audioConfig);
    audio.start();
    ASSERT_TRUE(eventually([&] { return audioId != 0; }));
    Participant content(addresses, participantConfig(SourceType::CDSAgent, [&](std::uint32_t id) { contentId = id; }));
    content.start();
    ASSERT_TRUE(eventually([&] { return contentId != 0; }));

    EXPECT_EQ(audioId.load(), 102u);
    EXPECT_EQ(contentId.load(), 103u);
    EXPECT_EQ(audio.controller().source().sourceId, 102u);
    EXPECT_TRUE(audio.controller().isInitialized());

    // The audio agent asks GetInitializedAgents every second and learns of its peer, not of itself.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(seenMutex);
        return seenByAudio.count({SourceType::CDSAgent, 103u}) == 1;
    }));
    {
        std::lock_guard lock(seenMutex);
        EXPECT_EQ(seenByAudio.size(), 1u);
    }

    // The probe receives the same published reply on its own thread, possibly a little later.
    const auto bothListed = [&] {
        return probe.received.matching([](const bus::Message& message) {
            return message.header.channel == bus::toNumber(Channel::Responses) &&
                   message.payload.value("type", "") == "GetInitializedAgents" && message.payload["object"].size() == 2;
        });
    };
    ASSERT_TRUE(eventually([&] { return !bothListed().empty(); }));
    const auto replies = bothListed();
    const bus::Message& reply = replies.back();
    EXPECT_EQ(reply.header.sourceId, 1u);
    EXPECT_EQ(reply.payload["sourceType"], "Broker");
    EXPECT_EQ(reply.payload["sourceVersion"], "1.0.0");
    std::set<std::string> types;
    for (const auto& group : reply.payload["object"]) {
        types.insert(group["sourceType"].get<std::string>());
        EXPECT_EQ(group["sources"].size(), 1u);
    }
    EXPECT_EQ(types, (std::set<std::string>{"AudioAgent", "CDSAgent"}));
}

TEST_F(Handshake, InitAckRepeatsTheRequestIdAndAssignsTheNextId) {
    const std::string uuid = bus::Uuid::generate().toString();
    probe.send(command(Channel::Init, 0, initComplete("first", uuid, "AudioAgent")));
    ASSERT_TRUE(eventually([&] { return initAcksFor("first").size() == 1; }));
    probe.send(command(Channel::Init, 0, initComplete("repeated", uuid, "AudioAgent")));
    probe.send(command(Channel::Init, 0, initComplete("marker", bus::Uuid::generate().toString(), "UI")));
    ASSERT_TRUE(eventually([&] { return initAcksFor("marker").size() == 1; }));
    // A repeated InitComplete of a registered UUID (its InitAck was lost) gets the same id again and
    // registers nothing: the next participant still gets the next id.
    ASSERT_EQ(initAcksFor("repeated").size(), 1u);
    EXPECT_EQ(initAcksFor("repeated")[0].payload["object"], (nlohmann::json{{"sourceId", 102}}));
    const auto acks = initAcksFor("first");
    EXPECT_EQ(acks[0].header.channel, bus::toNumber(Channel::Init));
    EXPECT_EQ(acks[0].header.sourceId, 1u);
    EXPECT_EQ(acks[0].payload["object"], (nlohmann::json{{"sourceId", 102}}));
    EXPECT_FALSE(bus::Uuid::fromText(acks[0].payload["sourceUuid"].get<std::string>()).isNil());
    EXPECT_EQ(initAcksFor("marker")[0].payload["object"]["sourceId"], 103);

    // The same UUID under another source type registers again with the next id.
    probe.send(command(Channel::Init, 0, initComplete("other-type", uuid, "CDSAgent")));
    ASSERT_TRUE(eventually([&] { return initAcksFor("other-type").size() == 1; }));
    EXPECT_EQ(initAcksFor("other-type")[0].payload["object"]["sourceId"], 104);
}

TEST_F(Handshake, BadInitCompleteGetsOneErrorLineAndNoReply) {
    // The warm-up request came before any registration.
    for (const auto& reply : probe.received.responsesOfType("GetInitializedAgents"))
        EXPECT_EQ(reply.payload["object"], nlohmann::json::array());

    const std::string uuid = bus::Uuid::generate().toString();
    probe.send(command(Channel::Init, 0, initComplete("bad-1", uuid, "NoSuchAgent")));
    probe.send(command(Channel::Init, 0, initComplete("bad-2", uuid, "audioagent")));
    probe.send(command(Channel::Init, 0,
                       {{"type", "InitComplete"}, {"id", "bad-3"}, {"sourceUuid", 7}, {"sourceType", "UI"}}));
    probe.send(command(Channel::Init, 102, initComplete("bad-4", uuid, "UI")));
    // A good one afterwards proves the broker read past the bad ones.
    probe.send(command(Channel::Init, 0, initComplete("good", uuid, "UI")));
    ASSERT_TRUE(eventually([&] { return initAcksFor("good").size() == 1; }));

    for (const char* id : {"bad-1", "bad-2", "bad-3", "bad-4"})
        EXPECT_TRUE(initAcksFor(id).empty()) << id;
    EXPECT_EQ(initAcksFor("good")[0].payload["object"]["sourceId"], 102);
    EXPECT_EQ(log.count("error PublicBroker found Exception"), 3u);
}

// Replying copies the request's "id": one nested 100,000 deep used to overflow the broker's stack
// and take the whole bus down with it.
TEST_F(Handshake, ADeeplyNestedIdIsDroppedAndTheBrokerGoesOn) {
    ::zmq::socket_t publisher(bus::busContext(), ::zmq::socket_type::pub);
    publisher.set(::zmq::sockopt::linger, 0);
    publisher.connect(addresses.subscribe);
    auto publish = [&](Channel channel, const std::string& envelope) {
        const auto header = bus::encodeHeader({bus::toNumber(channel), 0, bus::kProtocolVersion});
        publisher.send(::zmq::buffer(header), ::zmq::send_flags::sndmore);
        publisher.send(::zmq::buffer(envelope), ::zmq::send_flags::none);
    };
    ASSERT_TRUE(eventually([&] {
        publish(Channel::Commands, R"({"type":"GetInitializedAgents","id":"raw-warm-up"})");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !probe.received
                    .matching([](const bus::Message& m) { return m.payload.value("id", "") == "raw-warm-up"; })
                    .empty();
    }));

    constexpr std::size_t kDepth = 100'000;
    publish(Channel::Init, R"({"type":"InitComplete","id":)" + std::string(kDepth, '[') + std::string(kDepth, ']') +
                               R"(,"sourceUuid":")" + bus::Uuid::generate().toString() + R"(","sourceType":"UI"})");
    // The two travel from different publishers: either may arrive first.
    ASSERT_TRUE(eventually([&] {
        return log.count("error PublicBroker found Exception 'Bus message envelope nests deeper than 64 levels'") == 1;
    }));
    probe.send(command(Channel::Init, 0, initComplete("good", bus::Uuid::generate().toString(), "UI")));
    ASSERT_TRUE(eventually([&] { return initAcksFor("good").size() == 1; }));
    EXPECT_EQ(initAcksFor("good")[0].payload["object"]["sourceId"], 102);
}

// A text that is no UUID reads as the nil UUID; registering it would hand every such participant of
// one type the id of the first.
TEST_F(Handshake, InitCompleteWithoutAValidUuidIsRefused) {
    const std::vector<std::string> badUuids{"not-a-uuid", "also-not-a-uuid", "",
                                            "00000000-0000-0000-0000-000000000000"};
    for (const std::string& uuid : badUuids)
        probe.send(command(Channel::Init, 0, initComplete("bad " + uuid, uuid, "UI")));
    probe.send(command(Channel::Init, 0, initComplete("good", bus::Uuid::generate().toString(), "UI")));
    ASSERT_TRUE(eventually([&] { return initAcksFor("good").size() == 1; }));

    for (const std::string& uuid : badUuids)
        EXPECT_TRUE(initAcksFor("bad " + uuid).empty()) << uuid;
    EXPECT_EQ(initAcksFor("good")[0].payload["object"]["sourceId"], 102);
    EXPECT_EQ(
        log.count(
            "error PublicBroker found Exception 'InitComplete from a UI refused: its \"sourceUuid\" is no valid UUID'"),
        badUuids.size());
}

TEST_F(Handshake, AFloodOfBadInitCompletesLogsAFewLinesAndACount) {
    constexpr std::size_t kFlood = 300;
    for (std::size_t index = 0; index < kFlood; ++index) {
        probe.send(command(Channel::Init, 0, initComplete("bad", bus::Uuid::generate().toString(), "NoSuchAgent")));
    }
    probe.send(command(Channel::Init, 0, initComplete("good", bus::Uuid::generate().toString(), "UI")));
    ASSERT_TRUE(eventually([&] { return initAcksFor("good").size() == 1; }));
    // The count goes out with the broker's next message once the second is over.
    std::this_thread::sleep_for(bus::ThrottledErrorLog::kPeriod);
    probe.send(command(Channel::Init, 0, initComplete("later", bus::Uuid::generate().toString(), "UI")));
    ASSERT_TRUE(eventually([&] { return initAcksFor("later").size() == 1; }));

    EXPECT_EQ(log.count("error PublicBroker found Exception 'bad optional access'"),
              bus::ThrottledErrorLog::kLinesPerPeriod);
    EXPECT_EQ(log.count(fmt::format("{} more errors of kind", kFlood - bus::ThrottledErrorLog::kLinesPerPeriod)), 1u);
}

}  // namespace
}  // namespace kestrane::bustest
