// The agent's no-path branches end to end: a fake content agent on the bus serves a voice and a sound by id.
#include "BrokerThread.hpp"
#include "BusClient.hpp"
#include "DesktopSoundServer.hpp"
#include "kestrane/audioagent/Error.hpp"
#include "kestrane/audioagent/service/CallbackHandler.hpp"
#include "kestrane/audioagent/service/ContentProvider.hpp"
#include "kestrane/audioagent/service/ZeroMQAudioAgentImpl.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/DefaultLoggerLines.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace kestrane::audioagent {
namespace agent_content_test {

namespace bus = agents::bus;
using nlohmann::json;
using namespace std::chrono_literals;

// Answers the content agent's part of the protocol from a table of resources: each id has the content
// reply's object and raw data parts.
class FakeContentAgent {
public:
    struct Resource {
        json object;
        std::vector<bus::RawDataPart> rawData;
    };
    // When its subscription to commands reaches the broker: with the others, or only at hearCommands().
    enum class CommandsJoin { WithTheOthers, WhenTold };

    FakeContentAgent(const bustest::BusAddresses& addresses, std::filesystem::path assetsFolder,
                     std::map<std::string, Resource> resources, CommandsJoin join = CommandsJoin::WithTheOthers)
        : participant_(addresses, bustest::participantConfig(bus::SourceType::CDSAgent),
                       join == CommandsJoin::WithTheOthers
                           ? bus::ReactorConfig{}.channels
                           : std::vector<bus::Channel>{bus::Channel::Responses, bus::Channel::Init,
                                                       bus::Channel::Errors, bus::Channel::Events}),
          assetsFolder_(std::move(assetsFolder)),
          resources_(std::move(resources)) {
        const auto commands = bus::toNumber(bus::Channel::Commands);
        auto& controller = participant_.controller();
        registerCallbackHandler(controller, {commands, "GetAssetsFolderPath"}, [this](const bus::Message& request) {
            return reply(request, {{"assetsFolderPath", assetsFolder_.string()}}, {});
        });
        registerCallbackHandler(controller, {commands, "DownloadResources"}, [this](const bus::Message& request) {
            ++downloads_;
            for (const auto& entry : request.payload["object"]) {
                const auto& id = entry["id"];
                participant_.reactor().send(stamped(bus::Message{
                    {bus::toNumber(bus::Channel::Events), 0, 1},
                    {{"type", "ResourceReady"}, {"id", bus::Uuid::generate().toString()}, {"object", {{"id", id}}}},
                    {}}));
            }
            return reply(request, nullptr, {});
        });
        registerCallbackHandler(controller, {commands, "getResourceAssets"}, [this](const bus::Message& request) {
            // A resource outside the table is never answered, like a content agent that hangs.
            const auto found = resources_.find(request.payload["object"]["id"].get<std::string>());
            if (found == resources_.end())
                return std::optional<bus::Message>();
            return reply(request, found->second.object, found->second.rawData);
        });
        participant_.start();
    }

    void hearCommands() { participant_.listenTo(bus::Channel::Commands); }
    int downloadsServed() const { return downloads_.load(); }

private:
    bus::Message stamped(bus::Message message) {
        const auto source = participant_.controller().source();
        message.header.sourceId = source.sourceId;
        message.payload["sourceType"] = "CDSAgent";
        return message;
    }

    std::optional<bus::Message> reply(const bus::Message& request, json object, std::vector<bus::RawDataPart> rawData) {
        json payload{{"type", request.payload["type"]}, {"id", request.payload["id"]}};
        if (!object.is_null())
            payload["object"] = std::move(object);
        bus::Message message{{bus::toNumber(bus::Channel::Responses), 0, 1}, std::move(payload), std::move(rawData)};
        tools::declareRawData(message);
        return stamped(std::move(message));
    }

    bustest::Participant participant_;
    std::filesystem::path assetsFolder_;
    std::map<std::string, Resource> resources_;
    std::atomic<int> downloads_{0};
};

AudioAgentConfig configFor(const bustest::BusAddresses& addresses, bool streamOnStart) {
    AudioAgentConfig config;
    config.subscribeAddress = addresses.publish;
    config.publishAddress = addresses.subscribe;
    config.streamOnStart = streamOnStart;
    return config;
}

// A broker on free ports and the agent on it, started; `streamOnStart`: streaming the default devices.
struct AgentOnTheBus {
    explicit AgentOnTheBus(bool streamOnStart = false) : agent(configFor(addresses, streamOnStart)) { agent.start(); }
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    bustest::BrokerThread broker{addresses};
    ZeroMQAudioAgentImpl agent;
};

bool logged(const testing::DefaultLoggerLines& lines, std::string_view text) {
    const auto all = lines.lines();
    return std::any_of(all.begin(), all.end(),
                       [text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Once the agent takes commands.
bool takesCommands(tools::BusClient& client) {
    return testing::eventually([&] {
        return client.request("GetVolumeGain", {{"type", "monitor"}}, {}, 500ms).has_value();
    });
}

constexpr std::string_view kFolderWaitOver = "named no assets folder within";

std::vector<std::uint8_t> voiceFile(const std::string& name) {
    std::ifstream file(sourceTree() / "voices" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

json soundOptions(const char* mode) {
    return {{"volume", 0.8},      {"loop", false},           {"muteOtherSounds", false},
            {"muteVoice", false}, {"stopOtherSounds", true}, {"reproductionMode", mode}};
}

TEST(AgentWithContentAgent, ServesVoicesAndSoundsById) {
    testing::PrivatePulseAudio sound;
    const ::ScratchFolder assets;
    ASSERT_EQ(testing::ChildProcess::run(
                  {"sox", "-n", "-r", "48000", "-c", "1", assets.file("beep.wav"), "synth", "0.3", "sine", "440"}),
              0);

    const AgentOnTheBus bus;
    const auto& addresses = bus.addresses;
    FakeContentAgent content(
        addresses, assets.path(),
        {{"cave",
          {{{"assets", json::array({{{"type", "xml"}, {"id", "a1"}, {"name", "cave"}, {"rawDataIndex", 1}}})},
            {"parameters", json::array()}},
           {{'x'}, voiceFile("cave.json")}}},
         {"outside",
          {{{"assets", json::array({{{"type", "xml"}, {"id", "a2"}, {"name", "o"}, {"rawDataIndex", 4}}})}}, {{'x'}}}},
         {"beep",
          {{{"assets", json::array({{{"type", "audio"}, {"name", "beep.wav"}}})},
            {"options", soundOptions("playRestart")}},
           {}}},
         {"escape",
          {{{"assets", json::array({{{"type", "audio"}, {"name", "../beep.wav"}}})},
            {"options", soundOptions("playStop")}},
           {}}},
         {"badMode",
          {{{"assets", json::array({{{"type", "audio"}, {"name", "beep.wav"}}})},
            {"options", soundOptions("PlayStop")}},
           {}}}});
    tools::BusClient client({addresses.publish, addresses.subscribe});

    // The agent starts requests once it has seen the content agent join.
    std::optional<bus::Message> reply;
    for (int attempt = 0; attempt < 40; ++attempt) {
        reply = client.request("selectVoice", {{"id", "cave"}}, {}, 5s);
        if (reply && !reply->payload.contains("error"))
            break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
    EXPECT_FALSE(client.waitForEvents("voiceSelected", 1, 5s).empty());

    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"beep", std::nullopt}, {"escape", 12}, {"badMode", 32}};
    for (const auto& [id, code] : cases) {
        const auto played = client.request("playSound", {{"id", id}}, {}, 10s);
        ASSERT_TRUE(played) << id;
        const auto error = played->payload.value("error", json());
        EXPECT_EQ(error.is_null() ? std::nullopt : std::optional<std::int64_t>(error["code"].get<std::int64_t>()), code)
            << id << played->payload.dump();
    }
    const auto outside = client.request("selectVoice", {{"id", "outside"}}, {}, 10s);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->payload["error"]["code"], 12);

    // A selection still waiting for the content agent is answered as cancelled by the next one.
    const auto waiting = client.send("selectVoice", {{"id", "neverServed"}});
    std::this_thread::sleep_for(300ms);
    const auto next = client.request("selectVoice", {{"id", "cave"}}, {}, 10s);
    const auto superseded = client.waitForReply(waiting, 5s);
    ASSERT_TRUE(next && superseded);
    EXPECT_FALSE(next->payload.contains("error")) << next->payload.dump();
    EXPECT_EQ(superseded->payload["error"]["code"], static_cast<int>(ErrorCode::Cancelled));
}

// A voice selected right after the start, before the content agent has named the assets folder its models
// lie in, waits for the folder and loads from it; it is not looked for in the agent's working folder.
TEST(AgentWithContentAgent, AVoiceSelectedBeforeTheAssetsFolderIsNamedWaitsForIt) {
    ai::testing::useTestModelKeys();
    testing::PrivatePulseAudio sound;
    const AgentOnTheBus bus;
    const auto& addresses = bus.addresses;
    tools::BusClient client({addresses.publish, addresses.subscribe});
    // Once the agent takes commands.
    ASSERT_TRUE(testing::eventually([&] {
        return client.request("GetVolumeGain", {{"type", "monitor"}}, {}, 500ms).has_value();
    }));
    const std::string voice = ai::testing::dtlnIdentityVoice;
    const auto selection = client.send("selectVoice", {{"id", "denoise"}}, {{voice.begin(), voice.end()}});

    std::this_thread::sleep_for(1s);  // what the content agent takes to start, and more
    FakeContentAgent content(addresses, ai::testing::fixture("dtln"), {});
    const auto reply = client.waitForReply(selection, std::chrono::seconds(ContentProvider::assetsFolderWait) + 10s);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
}

// An agent restarted beside a running content agent hears that it is there a moment after the desktop has
// given it its voice again: the voice, named by id, waits for the content agent and loads once it has joined.
TEST(AgentWithContentAgent, AVoiceByIdSelectedBeforeTheContentAgentJoinedLoadsOnceItHas) {
    testing::PrivatePulseAudio sound;
    const ::ScratchFolder assets;
    const testing::DefaultLoggerLines lines;
    const AgentOnTheBus bus;
    tools::BusClient client({bus.addresses.publish, bus.addresses.subscribe});
    ASSERT_TRUE(takesCommands(client));
    const auto selection = client.send("selectVoice", {{"id", "higher"}});
    ASSERT_TRUE(testing::eventually([&] { return logged(lines, "the request for resource=higher waits for it"); }))
        << "refused at once: " << client.waitForReply(selection, 1s).value_or(bus::Message{}).payload.dump();

    FakeContentAgent content(
        bus.addresses, assets.path(),
        {{"higher",
          {{{"assets", json::array({{{"type", "xml"}, {"id", "a1"}, {"name", "higher"}, {"rawDataIndex", 0}}})},
            {"parameters", json::array()}},
           {voiceFile("higher.json")}}}});
    const auto reply = client.waitForReply(selection, 30s);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
    EXPECT_FALSE(client.waitForEvents("voiceSelected", 1, 5s).empty());
}

// The content agent's InitComplete can reach the agent before its subscription to commands has reached the
// broker: a voice that waited for it is asked for once the content agent answers, not into that gap, and once.
TEST(AgentWithContentAgent, AHeldVoiceIsAskedForOnceTheContentAgentHearsCommands) {
    testing::PrivatePulseAudio sound;
    const ::ScratchFolder assets;
    const testing::DefaultLoggerLines lines;
    const AgentOnTheBus bus;
    bustest::BusProbe probe(bus.addresses);
    tools::BusClient client({bus.addresses.publish, bus.addresses.subscribe});
    // Once the agent takes commands and the probe hears them.
    ASSERT_TRUE(testing::eventually([&] {
        return client.request("GetVolumeGain", {{"type", "monitor"}}, {}, 500ms).has_value() &&
               !probe.received.ofType("GetVolumeGain").empty();
    }));
    const auto selection = client.send("selectVoice", {{"id", "higher"}});
    ASSERT_TRUE(testing::eventually([&] { return logged(lines, "the request for resource=higher waits for it"); }));

    FakeContentAgent content(
        bus.addresses, assets.path(),
        {{"higher",
          {{{"assets", json::array({{{"type", "xml"}, {"id", "a1"}, {"name", "higher"}, {"rawDataIndex", 0}}})},
            {"parameters", json::array()}},
           {voiceFile("higher.json")}}}},
        FakeContentAgent::CommandsJoin::WhenTold);
    const auto agentSent = [&](std::string_view type) {
        return probe.received
            .matching([type](const bus::Message& message) {
                return message.header.channel == bus::toNumber(bus::Channel::Commands) &&
                       message.payload.value("type", "") == type &&
                       message.payload.value("sourceType", "") == "AudioAgent";
            })
            .size();
    };
    // What the agent sent the content agent before this went past it unheard.
    ASSERT_TRUE(testing::eventually(
        [&] { return agentSent("DownloadResources") > 0 || agentSent("GetAssetsFolderPath") >= 3; }));
    content.hearCommands();

    const auto reply = client.waitForReply(selection, 40s);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
    EXPECT_FALSE(client.waitForEvents("voiceSelected", 1, 5s).empty());
    EXPECT_EQ(content.downloadsServed(), 1);
}

// Before the content agent has named the assets folder: a voice that may need a file of it waits, and the
// virtual microphone carries silence meanwhile instead of the raw microphone; one that needs none loads at
// once.
TEST(AgentWithContentAgent, WhileAChosenVoiceWaitsForTheAssetsFolderTheMicrophoneIsNotHeard) {
    const testrig::DesktopSoundServer server;
    const testing::DefaultLoggerLines lines;
    const AgentOnTheBus bus(true);
    tools::BusClient client({bus.addresses.publish, bus.addresses.subscribe});
    ASSERT_TRUE(takesCommands(client));
    ASSERT_TRUE(server.toneHeardWithin(30s)) << "the agent does not stream";

    const std::string needsModels = ai::testing::dtlnIdentityVoice;
    const auto waiting = client.send("selectVoice", {{"id", "denoise"}}, {{needsModels.begin(), needsModels.end()}});
    const auto samples = testrig::recordVirtualMicrophone(server.sound.folder(), 2s);
    if (logged(lines, kFolderWaitOver))
        GTEST_SKIP() << "the wait for the folder ended before the recording did: a machine this slow can't tell";
    // What the sound server still held from before the hold, and the moment the agent takes the command.
    const std::size_t before = testrig::kRecordingRate / 2;
    ASSERT_GT(samples.size(), before + testrig::kRecordingRate / 2);
    const std::vector<float> held(samples.begin() + static_cast<std::ptrdiff_t>(before), samples.end());
    EXPECT_LT(dsp::testing::rms(held.data(), held.size()), 1e-4) << "the raw microphone is heard while the voice waits";

    const auto higher = voiceFile("higher.json");
    const auto reply = client.request("selectVoice", {{"id", "higher"}}, {{higher.begin(), higher.end()}}, 30s);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
    // Loaded when it came, not once the wait for the folder was over.
    const auto all = lines.lines();
    const auto loaded = std::find_if(all.begin(), all.end(), [](const std::string& line) {
        return line.find("New voice has loaded, voice_id=higher") != std::string::npos;
    });
    const auto waitOver = std::find_if(all.begin(), all.end(), [](const std::string& line) {
        return line.find(kFolderWaitOver) != std::string::npos;
    });
    EXPECT_TRUE(loaded < waitOver) << "the voice that names no file waited for the assets folder";
    const auto superseded = client.waitForReply(waiting, 5s);
    ASSERT_TRUE(superseded);
    EXPECT_EQ(superseded->payload["error"]["code"], static_cast<int>(ErrorCode::Cancelled));
    EXPECT_TRUE(server.toneHeardWithin(30s, testrig::kTestToneHz * 1.4)) << "the voice is not heard";
}

// Nothing but silence on the virtual microphone, after what the sound server held from before.
::testing::AssertionResult virtualMicrophoneSilent(const testrig::DesktopSoundServer& server) {
    const auto samples = testrig::recordVirtualMicrophone(server.sound.folder(), 1500ms);
    const std::size_t buffered = testrig::kRecordingRate / 2;
    if (samples.size() <= buffered + testrig::kRecordingRate / 2)
        return ::testing::AssertionFailure() << "only " << samples.size() << " samples recorded";
    const std::vector<float> tail(samples.begin() + static_cast<std::ptrdiff_t>(buffered), samples.end());
    const double level = dsp::testing::rms(tail.data(), tail.size());
    if (level >= 1e-4)
        return ::testing::AssertionFailure() << "the virtual microphone carries sound at " << level << " rms";
    return ::testing::AssertionSuccess();
}

// Once the user has chosen a voice, a voice that cannot load never hands the call the raw microphone: it keeps
// the voice it had, or silence where it had none, until a voice loads or the user chooses "No voice" (the voice
// changer off). An AI voice whose models the content agent never names the folder of waits for it and fails;
// a voice document the engine refuses fails at once.
TEST(AgentWithContentAgent, AChosenVoiceThatCannotLoadLeavesTheVoiceBeforeOrSilenceUntilNoVoiceIsChosen) {
    const testrig::DesktopSoundServer server;
    const AgentOnTheBus bus(true);
    tools::BusClient client({bus.addresses.publish, bus.addresses.subscribe});
    ASSERT_TRUE(takesCommands(client));
    ASSERT_TRUE(server.toneHeardWithin(30s)) << "the agent does not stream";
    const auto failed = [&](const std::vector<std::uint8_t>& voice) {
        const auto reply = client.request("selectVoice", {{"id", "failing"}}, {voice},
                                          std::chrono::seconds(ContentProvider::assetsFolderWait) + 20s);
        return reply && reply->payload.contains("error");
    };
    const auto switchVoiceChanger = [&](bool enabled) {
        const auto reply = client.request("enableVoiceChanger", {{"enabled", enabled}}, {}, 10s);
        return reply && !reply->payload.contains("error");
    };
    const std::string needsModels = ai::testing::dtlnIdentityVoice;
    const std::string refused = R"({"voice": {"graph": {"items": [{"type": "NoSuchNode", "attributes": {}}]}}})";

    ASSERT_TRUE(failed({needsModels.begin(), needsModels.end()})) << "the voice without its models loaded";
    EXPECT_TRUE(virtualMicrophoneSilent(server)) << "after an AI voice that did not load";
    ASSERT_TRUE(switchVoiceChanger(false));
    EXPECT_TRUE(server.toneHeardWithin(30s)) << "\"No voice\" does not give the microphone as it is";

    ASSERT_TRUE(switchVoiceChanger(true));
    ASSERT_TRUE(failed({refused.begin(), refused.end()})) << "the engine loaded a voice of an unknown node";
    EXPECT_TRUE(virtualMicrophoneSilent(server)) << "after a voice the engine refused";

    const auto higher = voiceFile("higher.json");
    const auto loaded = client.request("selectVoice", {{"id", "higher"}}, {higher}, 30s);
    ASSERT_TRUE(loaded && !loaded->payload.contains("error"));
    ASSERT_TRUE(server.toneHeardWithin(30s, testrig::kTestToneHz * 1.4)) << "the voice is not heard";
    ASSERT_TRUE(failed({refused.begin(), refused.end()}));
    EXPECT_TRUE(server.toneHeardWithin(10s, testrig::kTestToneHz * 1.4)) << "the voice before the choice is gone";
}

}  // namespace agent_content_test
}  // namespace kestrane::audioagent
