// The KestraneCDSAgent program as the desktop runs it: its entry onto the bus, its handlers, its end.
#include "AgentProcessRig.hpp"
#include "kestrane/bus/BusContext.hpp"
#include "kestrane/bus/MessageFrames.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::cdsa {
namespace agent_process_test {

using namespace std::chrono_literals;
using testrig::AgentProcessRig;
namespace bus = agents::bus;

// Generous bounds: they only end a failing test. The agent asks for the version once a second.
constexpr auto kPatience = 60s;

TEST(AgentProcess, JoinsTheBusOnlyAfterTheAudioEngineVersionAndServesUntilShutdown) {
    AgentProcessRig rig;
    rig.startAgent();

    ASSERT_TRUE(bustest::eventually([&] { return rig.fromAgent("GetNimbelVersion").size() >= 3; }, kPatience))
        << testrig::fileText(rig.logFile());
    EXPECT_TRUE(rig.fromAgent("InitComplete").empty())
        << "the agent joined the bus before the audio engine version was known";

    rig.answeringVersion = true;
    ASSERT_TRUE(bustest::eventually([&] { return !rig.fromAgent("InitComplete").empty(); }, kPatience));
    ASSERT_TRUE(bustest::eventually([&] { return rig.agentWasAnswered("InitComplete", "InitAck"); }, kPatience));
    const auto tokenRequested = [&] {
        return !rig.probe.received
                    .matching([](const bus::Message& message) {
                        return message.header.channel == bus::toNumber(bus::Channel::Commands) &&
                               message.payload.value("type", "") == "getAccessToken" &&
                               message.payload.value("sourceId", "0") != "0";
                    })
                    .empty();
    };
    ASSERT_TRUE(bustest::eventually(tokenRequested, kPatience)) << testrig::fileText(rig.logFile());

    const auto reply = rig.client->request("GetAssetsFolderPath", nullptr, {}, 30s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->payload.at("object").at("assetsFolderPath"), rig.downloadFolder());
    EXPECT_EQ(reply->payload.at("sourceType"), "CDSAgent");

    ASSERT_TRUE(bustest::eventually([&] { return rig.agentKnowsEarlierParticipants(); }, kPatience));
    const auto shutdownSent = std::chrono::steady_clock::now();
    rig.sendShutdown("test over");
    const auto status = rig.agent->waitFor(kPatience);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shutdownSent);
    ASSERT_TRUE(status.has_value()) << "the agent did not end after Shutdown";
    EXPECT_EQ(*status, 0) << testrig::fileText(rig.logFile());
    std::cout << "Shutdown to process end: " << took.count() << " ms\n";
    RecordProperty("shutdown_to_exit_ms", static_cast<int>(took.count()));
}

// Starts the agent without answering its version requests, so it never joins the bus, and lets the
// desktop join while the agent listens.
void startAgentThatDoesNotJoin(AgentProcessRig& rig) {
    rig.startAgent();
    // The second request comes a second after the first: by then the agent hears the bus.
    ASSERT_TRUE(bustest::eventually([&] { return rig.fromAgent("GetNimbelVersion").size() >= 2; }, kPatience));
    rig.desktopJoinsAgain();
}

// Shutdown is honoured in every state: here the audio agent never answers, so the content agent never
// gets past asking for the version. Two Shutdowns at once are as good as one.
TEST(AgentProcess, ShutdownBeforeTheVersionIsKnownEndsTheAgent) {
    AgentProcessRig rig;
    ASSERT_NO_FATAL_FAILURE(startAgentThatDoesNotJoin(rig));

    rig.sendShutdown("first");
    rig.sendShutdown("second");
    const auto status = rig.agent->waitFor(kPatience);
    ASSERT_TRUE(status.has_value()) << "the agent did not end after Shutdown";
    EXPECT_EQ(*status, 0) << testrig::fileText(rig.logFile());
}

TEST(AgentProcess, ShutdownAddressedToAnotherAgentIsIgnored) {
    AgentProcessRig rig;
    ASSERT_NO_FATAL_FAILURE(startAgentThatDoesNotJoin(rig));

    rig.sendShutdown("not you", {{"sourceId", 4242}});
    const auto requestsBefore = rig.fromAgent("GetNimbelVersion").size();
    ASSERT_TRUE(
        bustest::eventually([&] { return rig.fromAgent("GetNimbelVersion").size() >= requestsBefore + 2; }, kPatience));
    EXPECT_FALSE(rig.agent->poll().has_value()) << "the agent ended on a Shutdown for another agent";

    rig.sendShutdown("now you");
    const auto status = rig.agent->waitFor(kPatience);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// Any process may publish on the bus under any id: only the broker and the desktop stop the agent,
// whether it has joined the bus or not.
class ShutdownSenderCheck : public ::testing::TestWithParam<bool> {};

TEST_P(ShutdownSenderCheck, AnyoneButTheBrokerAndTheDesktopIsRefused) {
    const bool joined = GetParam();
    AgentProcessRig rig;
    rig.answeringVersion = joined;
    rig.startAgent();
    if (joined) {
        ASSERT_TRUE(bustest::eventually([&] { return rig.agentKnowsEarlierParticipants(); }, kPatience))
            << testrig::fileText(rig.logFile());
    } else {
        ASSERT_TRUE(bustest::eventually([&] { return !rig.fromAgent("GetNimbelVersion").empty(); }, kPatience));
    }

    // Long enough for any of them to have ended the agent: it ends within milliseconds of a Shutdown it obeys.
    for (int round = 0; round < 10; ++round) {
        rig.sendForeignShutdowns("not from you");
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_FALSE(rig.agent->poll().has_value()) << "the agent obeyed a Shutdown it should have refused";
    if (joined) {
        EXPECT_TRUE(rig.client->request("GetAssetsFolderPath", nullptr, {}, 30s).has_value());
    }

    std::optional<int> status;
    ASSERT_TRUE(bustest::eventually(
        [&] {
            rig.sendShutdown("test over");
            status = rig.agent->waitFor(500ms);
            return status.has_value();
        },
        kPatience))
        << "the agent did not end after the desktop's Shutdown";
    EXPECT_EQ(*status, 0) << testrig::fileText(rig.logFile());
}

INSTANTIATE_TEST_SUITE_P(States, ShutdownSenderCheck, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "Joined" : "BeforeTheVersionIsKnown");
});

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program; "{config}" stands for a valid -c text
    int exitCode;
    const char* output;
};

class AgentCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(AgentCommandLine, EndsWithTheExpectedCodeAndText) {
    ScratchFolder scratch;
    testrig::provideAgentSettings(scratch);
    const auto blockingFile = scratch.file("a-file");
    std::ofstream(blockingFile) << "not a folder";
    const auto brokenFile = scratch.file("broken.json");
    std::ofstream(brokenFile) << "{\"cacheVersion\": ";

    std::vector<std::string> command{testrig::agentProgramIn(scratch)};
    for (auto argument : GetParam().arguments) {
        const auto replace = [&](const std::string& mark, const std::string& value) {
            if (const auto at = argument.find(mark); at != std::string::npos)
                argument.replace(at, mark.size(), value);
        };
        replace("{file}", blockingFile);
        replace("{broken}", brokenFile);
        replace("{missing}", scratch.file("missing.json"));
        command.push_back(argument);
    }
    const auto log = scratch.path() / "out.log";
    EXPECT_EQ(kestrane::testing::ChildProcess::run(command, log), GetParam().exitCode);
    EXPECT_NE(testrig::fileText(log).find(GetParam().output), std::string::npos) << testrig::fileText(log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentCommandLine,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, 0, "Usage:"},
        CommandLineCase{"HelpWithOtherOptions", {"-h", "-c", "{}"}, 0, "Config file path"},
        // Settings that a restart cannot mend end with sysexits' EX_CONFIG.
        CommandLineCase{"EmptyApiKey", {"-c", R"({"apiKey": ""})"}, 78,
                        "Provided configuration is not valid: apiKey (KESTRANE_CDS_API_KEY) not set"},
        CommandLineCase{"GarbageConfig", {"-c", "garbage"}, 78, "Invalid configData JSON"},
        CommandLineCase{"TrailingText", {"-c", R"({"cacheVersion": 14} x)"}, 78, "Invalid configData JSON"},
        CommandLineCase{"ConfigWinsOverPath", {"-c", "garbage", "-p", "{missing}"}, 78, "Invalid configData JSON"},
        CommandLineCase{"UnreadablePath", {"-p", "{missing}"}, 78, "Invalid pathToConfig"},
        CommandLineCase{"BrokenFile", {"-p", "{broken}"}, 78, "Invalid pathToConfig"},
        CommandLineCase{
            "DownloadPathIsAFile", {"-c", R"({"downloadPath": "{file}"})"}, 1, "Unable to create downloadPath"},
        CommandLineCase{"UnknownOption", {"--bogus"}, 1, "bogus"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under a flood of commands nothing the agent is asked is lost without a trace, and it answers the next
// request once the flood is through.
// The agent registers its request handlers after its handshake, and a request that comes before them finds
// no handler: the flood starts once a request is answered.
void startJoinedAgent(AgentProcessRig& rig) {
    rig.answeringVersion = true;
    rig.startAgent();
    ASSERT_TRUE(bustest::eventually([&] { return rig.agentWasAnswered("InitComplete", "InitAck"); }, kPatience))
        << testrig::fileText(rig.logFile());
    ASSERT_TRUE(bustest::eventually(
        [&] { return rig.client->request("GetAssetsFolderPath", nullptr, {}, 2s).has_value(); }, kPatience))
        << testrig::fileText(rig.logFile());
}

// A raw publisher that keeps everything it is given: the flood reaches the hub whole, however fast it is
// written.
class FloodPublisher {
public:
    explicit FloodPublisher(const bustest::BusAddresses& addresses)
        : socket_(bus::busContext(), ::zmq::socket_type::pub) {
        socket_.set(::zmq::sockopt::sndhwm, 0);
        socket_.set(::zmq::sockopt::linger, 5000);
        socket_.connect(addresses.subscribe);
    }

    void publish(const nlohmann::json& envelope) {
        const auto header = bus::encodeHeader({bus::toNumber(bus::Channel::Commands), 4321, bus::kProtocolVersion});
        socket_.send(::zmq::buffer(header), ::zmq::send_flags::sndmore);
        socket_.send(::zmq::buffer(envelope.dump()), ::zmq::send_flags::none);
    }

private:
    ::zmq::socket_t socket_;
};

TEST(AgentUnderFlood, AnswersTheNextRequestAfterAHundredThousandCommandsOfAnUnknownType) {
    AgentProcessRig rig;
    ASSERT_NO_FATAL_FAILURE(startJoinedAgent(rig));
    FloodPublisher flood(rig.addresses);
    for (int index = 0; index < 100'000; ++index) {
        flood.publish({{"type", "noSuchCommand"},
                       {"id", bus::Uuid::generate().toString()},
                       {"sourceType", "UI"},
                       {"sourceUuid", bus::Uuid::generate().toString()},
                       {"sourceVersion", "1.0.0"}});
    }
    const auto reply = rig.client->request("GetAssetsFolderPath", nullptr, {}, kPatience);
    ASSERT_TRUE(reply.has_value()) << testrig::fileText(rig.logFile());
    EXPECT_EQ(reply->payload.at("object").at("assetsFolderPath"), rig.downloadFolder());
}

TEST(AgentUnderFlood, AnswersEveryRequestOfABurstOfTenThousand) {
    AgentProcessRig rig;
    ASSERT_NO_FATAL_FAILURE(startJoinedAgent(rig));
    constexpr std::size_t kBurst = 10'000;
    std::set<std::string> ids;
    for (std::size_t index = 0; index < kBurst; ++index)
        ids.insert(rig.client->send("GetAssetsFolderPath", nullptr));
    std::set<std::string> answered;
    std::size_t read = 0;
    const auto allAnswered = [&] {
        const auto fresh = rig.probe.received.since(read);
        read += fresh.size();
        for (const auto& message : fresh) {
            const auto id = message.payload.value("id", "");
            if (message.header.channel == bus::toNumber(bus::Channel::Responses) && ids.contains(id))
                answered.insert(id);
        }
        return answered.size() == kBurst;
    };
    bustest::eventually(allAnswered, 4 * kPatience);
    const std::size_t unanswered = kBurst - answered.size();
    EXPECT_EQ(unanswered, 0) << testrig::fileText(rig.logFile());
}

nlohmann::json folderRequest(const std::string& id) {
    return {{"type", "GetAssetsFolderPath"},
            {"id", id},
            {"sourceType", "UI"},
            {"sourceUuid", bus::Uuid::generate().toString()},
            {"sourceVersion", "1.0.0"}};
}

// A sender finds its reply by the id text it wrote, so the reply carries that text unchanged; a text that
// is no UUID is refused as before, without an answer.
TEST(AgentProcess, AnswersUnderTheIdAsSentAndRefusesIdsThatAreNoUuid) {
    AgentProcessRig rig;
    rig.answeringVersion = true;
    rig.startAgent();
    ASSERT_TRUE(bustest::eventually([&] { return rig.agentWasAnswered("InitComplete", "InitAck"); }, kPatience))
        << testrig::fileText(rig.logFile());
    FloodPublisher publisher(rig.addresses);
    const auto answeredUnder = [&](const std::string& id) {
        return !rig.probe.received
                    .matching([&](const bus::Message& message) {
                        return message.header.channel != bus::toNumber(bus::Channel::Commands) &&
                               message.payload.value("id", "") == id;
                    })
                    .empty();
    };
    const auto askUntilAnswered = [&](const std::string& id) {
        return bustest::eventually(
            [&] {
                publisher.publish(folderRequest(id));
                return bustest::eventually([&] { return answeredUnder(id); }, 1s);
            },
            kPatience);
    };
    for (const std::string id : {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                                 "0f8fad5bd9cb469fa16570867728950e", "0F8FAD5BD9CB469FA16570867728950E",
                                 "0F8fAd5B-d9Cb-469F-a165-70867728950E"}) {
        EXPECT_TRUE(askUntilAnswered(id)) << id;
    }
    // A request the agent cannot read in full is answered with an error, under its id as sent too.
    const std::string unreadable = "A1B2C3D4E5F64718A9B0C1D2E3F4A5B6";
    EXPECT_TRUE(bustest::eventually(
        [&] {
            auto request = folderRequest(unreadable);
            request.erase("sourceVersion");
            publisher.publish(request);
            return bustest::eventually([&] { return answeredUnder(unreadable); }, 1s);
        },
        kPatience));

    const std::vector<std::string> malformed{"2-f-c-8-0f8fad5bd9cb469fa16570867728950",
                                             "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                                             "0f8fad5b-d9cb-469f-a165-70867728950"};
    for (const auto& id : malformed)
        publisher.publish(folderRequest(id));
    // Requests are handled in the order they came: once the next one is answered, these were read.
    ASSERT_TRUE(askUntilAnswered(bus::Uuid::generate().toString()));
    for (const auto& id : malformed) {
        EXPECT_TRUE(bustest::eventually(
            [&] {
                return testrig::fileText(rig.logFile()).find("must be a valid uuid string, while obtained: " + id) !=
                       std::string::npos;
            },
            kPatience))
            << id << "\n"
            << testrig::fileText(rig.logFile());
        EXPECT_FALSE(answeredUnder(id)) << id;
    }
}

}  // namespace agent_process_test
}  // namespace kestrane::cdsa
