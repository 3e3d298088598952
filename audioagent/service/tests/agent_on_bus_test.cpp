// The agent on a real bus: a broker on free ports, the agent beside it in this process with a private
// sound server, and a command-line client's participant sending the commands.
#include "AgentOnTheBusSuite.hpp"
#include "StreamDeviceChoice.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/soundboard/SoundLimits.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <variant>

namespace kestrane::audioagent {
namespace agent_on_bus_test {

namespace bus = agents::bus;
using nlohmann::json;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> voiceFile(const std::string& name) {
    std::ifstream file(sourceTree() / "voices" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Stands for "an error of the engine's own", whose code the engine chooses.
constexpr std::int64_t kEngineError = std::numeric_limits<std::int64_t>::min();

std::optional<std::int64_t> errorCode(const bus::Message& reply) {
    if (!reply.payload.contains("error"))
        return std::nullopt;
    return reply.payload["error"]["code"].get<std::int64_t>();
}

class AgentOnTheBus : public testrig::AgentOnTheBusSuite {};

struct RequestCase {
    const char* name;
    const char* type;
    json object;
    std::vector<std::uint8_t> rawData;
    std::optional<std::int64_t> code;  // none: answered without error
};

class AgentRequests : public AgentOnTheBus, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(AgentRequests, AreAnsweredWithTheSpecifiedReply) {
    const auto& request = GetParam();
    std::vector<bus::RawDataPart> raw;
    if (!request.rawData.empty())
        raw.push_back(request.rawData);
    const auto reply = client->request(request.type, request.object, std::move(raw), 20s);
    ASSERT_TRUE(reply) << "no reply to " << request.type;
    EXPECT_EQ(reply->payload["type"], request.type);
    if (request.code == kEngineError) {
        EXPECT_TRUE(errorCode(*reply)) << reply->payload.dump();
    } else {
        EXPECT_EQ(errorCode(*reply), request.code) << reply->payload.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AgentRequests,
    ::testing::Values(
        RequestCase{"GainSet", "SetVolumeGain", {{"type", "monitor"}, {"value", 0.5}}, {}, std::nullopt},
        RequestCase{"GainWithoutValue", "SetVolumeGain", {{"type", "monitor"}}, {}, 22},
        RequestCase{"GainOfUnknownType", "SetVolumeGain", {{"type", "Monitor"}, {"value", 1}}, {}, 12},
        RequestCase{"GainValueAsText", "SetVolumeGain", {{"type", "input"}, {"value", "1"}}, {}, 12},
        RequestCase{"GainWithoutObject", "SetVolumeGain", nullptr, {}, 24},
        RequestCase{"GetGainOfUnknownType", "GetVolumeGain", {{"type", "Input"}}, {}, 12},
        RequestCase{"VoiceWithoutObject", "selectVoice", nullptr, {}, 24},
        RequestCase{"VoiceIdNotText", "selectVoice", {{"id", 5}}, {}, 12},
        RequestCase{"VoiceParametersAsText", "selectVoice", {{"id", "v"}, {"voiceParameters", "pitch"}}, {}, 12},
        RequestCase{"VoiceWithoutContentAgent", "selectVoice", {{"id", "v"}}, {}, 2},
        RequestCase{"VoiceThatFailsToLoad", "selectVoice", {{"id", "broken"}}, bytesOf("{\"voice\": 3"), kEngineError},
        RequestCase{"SoundPathMissing", "playSound", {{"id", "s"}, {"path", "/nonexistent/sound.wav"}}, {}, 14},
        RequestCase{"SoundLoopNotBool", "playSound", {{"id", "s"}, {"loop", 1}}, {}, 12},
        RequestCase{"SoundWithoutId", "playSound", {{"path", "/"}}, {}, 22},
        RequestCase{"SoundWithoutContentAgent", "playSound", {{"id", "s"}}, {}, 2},
        RequestCase{"ParameterWithoutValue", "setVoiceParameter", {{"name", "x"}}, {}, 22}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentOnTheBus, ListsTheDevicesSoThatACommandLineChoiceByNameStartsStreaming) {
    const auto listing = client->request("getAudioDevices", json::object(), {}, 20s);
    ASSERT_TRUE(listing);
    ASSERT_FALSE(errorCode(*listing)) << listing->payload.dump();
    const json devices = listing->payload["object"]["devices"];
    const auto named = [&devices](const std::string& name) {
        for (const auto& device : devices) {
            if (device["uniqueDeviceId"] == name)
                return device;
        }
        return json();
    };
    const json source = named(std::string(VirtualAudioDevice::sourceName));
    ASSERT_FALSE(source.is_null()) << devices.dump();
    EXPECT_EQ(source["type"], "input");
    EXPECT_EQ(source["deviceName"], "Kestrane Virtual Microphone");
    const json sink = named(std::string(VirtualAudioDevice::sinkName));
    ASSERT_FALSE(sink.is_null()) << devices.dump();
    EXPECT_EQ(sink["type"], "output");

    // kestrane-bus's StartAudioStreaming: a source by the name users see (here the server's only other
    // source, a monitor), the default sink, the agent's own sink.
    const json monitor = named("speakers.monitor");
    ASSERT_FALSE(monitor.is_null()) << devices.dump();
    const auto choice = tools::chooseStreamDevices(devices, monitor["deviceName"], std::nullopt);
    ASSERT_TRUE(std::holds_alternative<tools::StreamDeviceChoice>(choice)) << std::get<std::string>(choice);
    const auto& ids = std::get<tools::StreamDeviceChoice>(choice);
    EXPECT_EQ(ids.inputDeviceId, monitor["id"]);
    EXPECT_EQ(ids.virtualDeviceId, sink["id"]);
    EXPECT_EQ(ids.monitorDeviceId, named("speakers")["id"]);
    const auto started = client->request("StartAudioStreaming",
                                         {{"inputDeviceId", ids.inputDeviceId},
                                          {"virtualDeviceId", ids.virtualDeviceId},
                                          {"monitorDeviceId", ids.monitorDeviceId}},
                                         {}, 20s);
    ASSERT_TRUE(started);
    EXPECT_FALSE(errorCode(*started)) << started->payload.dump();
    const auto events = client->waitForEvents("AudioStreamChanged", 1, 10s);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().payload["object"]["state"], "started");
}

// The module of the sound server's sink of that name, from pactl's listing.
std::optional<int> moduleOfSink(const testing::PrivatePulseAudio& server, const std::string& sinkName) {
    const auto listing = server.folder() / "sinks.txt";
    std::filesystem::remove(listing);  // the run appends to it
    if (testing::ChildProcess::run({"pactl", "list", "sinks"}, listing) != 0)
        return std::nullopt;
    std::ifstream file(listing);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto entry = text.find("Name: " + sinkName + "\n");
    const auto owner = text.find("Owner Module: ", entry);
    if (entry == std::string::npos || owner == std::string::npos)
        return std::nullopt;
    return std::stoi(text.substr(owner + 14));
}

TEST_F(AgentOnTheBus, AVirtualMicrophoneUnloadedUnderTheStreamIsReportedAndMadeAgain) {
    const auto listing = client->request("getAudioDevices", json::object(), {}, 20s);
    ASSERT_TRUE(listing);
    const auto choice =
        tools::chooseStreamDevices(listing->payload["object"]["devices"], "speakers.monitor", std::nullopt);
    ASSERT_TRUE(std::holds_alternative<tools::StreamDeviceChoice>(choice)) << std::get<std::string>(choice);
    const auto& ids = std::get<tools::StreamDeviceChoice>(choice);
    const auto started = client->request("StartAudioStreaming",
                                         {{"inputDeviceId", ids.inputDeviceId},
                                          {"virtualDeviceId", ids.virtualDeviceId},
                                          {"monitorDeviceId", ids.monitorDeviceId}},
                                         {}, 20s);
    ASSERT_TRUE(started);
    ASSERT_FALSE(errorCode(*started)) << started->payload.dump();
    const auto eventsBefore = client->events("AudioStreamChanged").size();

    const auto module = moduleOfSink(*sound, std::string(VirtualAudioDevice::sinkName));
    ASSERT_TRUE(module);
    sound->unloadModule(*module);

    // Never a silent dead stream: the stop is published with its cause... The streams start again a few
    // milliseconds after the stop, so a busy machine may wake this thread to both: each event is read in turn.
    bool reported = false;
    for (std::size_t count = eventsBefore + 1; !reported; ++count) {
        const auto events = client->waitForEvents("AudioStreamChanged", count, 10s);
        if (events.size() < count)
            break;
        const auto& object = events[count - 1].payload["object"];
        reported = object["state"] == "stopped" && object["stateReason"] == "device_deactivated";
    }
    EXPECT_TRUE(reported) << json(client->events("AudioStreamChanged").back().payload).dump();
    // ...and the virtual microphone is there again for the next start.
    EXPECT_TRUE(testing::eventually(
        [&] { return moduleOfSink(*sound, std::string(VirtualAudioDevice::sinkName)).has_value(); }));
    // Streaming starts again by itself, on one set of the virtual microphone's devices, never two.
    EXPECT_TRUE(testing::eventually(
        [&] { return client->events("AudioStreamChanged").back().payload["object"]["state"] == "started"; }));
    const auto again = client->request("getAudioDevices", json::object(), {}, 20s);
    ASSERT_TRUE(again);
    std::vector<std::string> virtualDevices;
    for (const auto& device : again->payload["object"]["devices"]) {
        const std::string name = device["uniqueDeviceId"];
        if (name.rfind(VirtualAudioDevice::sinkName, 0) == 0 && name.find(".monitor") == std::string::npos)
            virtualDevices.push_back(name);
    }
    std::sort(virtualDevices.begin(), virtualDevices.end());
    EXPECT_EQ(virtualDevices, (std::vector<std::string>{std::string(VirtualAudioDevice::sinkName),
                                                        std::string(VirtualAudioDevice::sourceName)}));
}

TEST_F(AgentOnTheBus, ReportsTheGainItWasGiven) {
    ASSERT_TRUE(client->request("SetVolumeGain", {{"type", "streaming"}, {"value", 0.25}}));
    const auto reply = client->request("GetVolumeGain", {{"type", "streaming"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload["object"], (json{{"value", 0.25}}));
}

TEST_F(AgentOnTheBus, SelectsAVoiceFromARawDataPartAndPublishesIt) {
    const auto before = client->events("voiceSelected").size();
    const auto reply = client->request("selectVoice", {{"id", "deeper"}}, {voiceFile("deeper.json")}, 20s);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(errorCode(*reply)) << reply->payload.dump();
    const auto events = client->waitForEvents("voiceSelected", before + 1, 5s);
    ASSERT_GT(events.size(), before);
    EXPECT_EQ(events.back().payload["object"]["id"], "deeper");

    const auto parameters = client->request("getVoiceParameters", nullptr);
    ASSERT_TRUE(parameters);
    EXPECT_FALSE(errorCode(*parameters)) << parameters->payload.dump();
    EXPECT_EQ(parameters->payload["object"]["voice"], "deeper");
    // The range and the default the voice declares for its one parameter.
    const auto& listed = parameters->payload["object"]["parameters"];
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["name"], "Shift");
    EXPECT_DOUBLE_EQ(listed[0]["minValue"].get<double>(), -0.5);
    EXPECT_DOUBLE_EQ(listed[0]["maxValue"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(listed[0]["default"].get<double>(), -0.25);
    EXPECT_DOUBLE_EQ(listed[0]["value"].get<double>(), -0.25);
    EXPECT_TRUE(listed[0]["typeController"].is_number()) << listed.dump();
}

// A sound file that takes a while to decode is decoded off the bus controller: a request sent after it is
// answered first. A file that declares more than a sound may hold (1 GiB of samples) is refused from its
// header with an error that names the limit.
TEST_F(AgentOnTheBus, KeepsAnsweringWhileASoundDecodesAndRefusesOversizedSounds) {
    ScratchFolder folder;
    const std::filesystem::path longSound = folder.path() / "long.wav";
    const std::filesystem::path hugeSound = folder.path() / "huge.wav";
    writeSilentFloatWav(longSound, 1, 48000, soundboard::maxDecodedSamples / 8);
    writeSilentFloatWav(hugeSound, 1, 48000, std::uint64_t{1} << 28);

    const std::string playId = client->send("playSound", {{"id", "long"}, {"path", longSound.string()}});
    const auto gain = client->request("GetVolumeGain", {{"type", "monitor"}});
    ASSERT_TRUE(gain);
    EXPECT_FALSE(client->waitForReply(playId, 0ms)) << "the gain was answered only once the sound had been decoded";
    const auto played = client->waitForReply(playId, 120s);
    ASSERT_TRUE(played);
    EXPECT_FALSE(errorCode(*played)) << played->payload.dump();

    const auto refused = client->request("playSound", {{"id", "huge"}, {"path", hugeSound.string()}}, {}, 20s);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(errorCode(*refused));
    EXPECT_NE(
        refused->payload["error"]["description"].get<std::string>().find(std::to_string(soundboard::maxDecodedSamples)),
        std::string::npos)
        << refused->payload.dump();
}

// No stream runs here, so no audio block starts the sounds: a press of a sound that was just accepted
// stops it (the default reproduction mode), and the next press plays it again, all answered.
TEST_F(AgentOnTheBus, ASoundPressedAgainBeforeABlockStartedItIsAnswered) {
    ScratchFolder folder;
    const std::filesystem::path sound = folder.path() / "pressed.wav";
    writeSilentFloatWav(sound, 1, 48000, 4800);
    for (int press = 1; press <= 3; ++press) {
        const auto reply = client->request("playSound", {{"id", "pressed"}, {"path", sound.string()}}, {}, 20s);
        ASSERT_TRUE(reply) << "press " << press;
        EXPECT_FALSE(errorCode(*reply)) << "press " << press << ": " << reply->payload.dump();
    }
}

// A raw participant that sends exactly the envelope it is given and keeps every answer it hears.
class RawSender {
public:
    explicit RawSender(const bustest::BusAddresses& addresses) : probe_(addresses) {}

    // Sends until the agent's answer arrives: the probe's first messages are lost until its connection
    // through the broker is up.
    std::optional<bus::Message> request(json payload, const std::string& replyType) {
        payload["type"] = replyType;
        payload["sourceType"] = "UI";
        const auto answered = [&] { return probe_.received.responsesOfType(replyType); };
        const std::size_t before = answered().size();
        bustest::eventually([&] {
            probe_.send(bustest::command(bus::Channel::Commands, 150, payload));
            return bustest::eventually([&] { return answered().size() > before; }, 200ms);
        });
        const auto replies = answered();
        if (replies.size() <= before)
            return std::nullopt;
        return replies[before];
    }

    void send(bus::Message message) { probe_.send(std::move(message)); }

private:
    bustest::BusProbe probe_;
};

struct BadIdCase {
    const char* name;
    json payload;  // the request's envelope without its type
};

class RequestsWithABadId : public AgentOnTheBus, public ::testing::WithParamInterface<BadIdCase> {};

TEST_P(RequestsWithABadId, AreAnsweredWithTheParseErrorUnderTheNilId) {
    RawSender sender(rig->addresses);
    const auto reply = sender.request(GetParam().payload, "GetVolumeGain");
    ASSERT_TRUE(reply);
    EXPECT_EQ(errorCode(*reply), 32) << reply->payload.dump();
    EXPECT_EQ(reply->payload["id"], "00000000-0000-0000-0000-000000000000");
    EXPECT_NE(reply->payload["error"]["description"].get<std::string>().find("`id`"), std::string::npos)
        << reply->payload.dump();
    EXPECT_FALSE(reply->payload.contains("object")) << reply->payload.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestsWithABadId,
    ::testing::Values(
        BadIdCase{"NotAUuid", {{"id", "request-17"}, {"object", {{"type", "monitor"}}}}},
        BadIdCase{"Missing", {{"object", {{"type", "monitor"}}}}},
        BadIdCase{"Empty", {{"id", ""}, {"object", {{"type", "monitor"}}}}},
        BadIdCase{"NilUuid", {{"id", "00000000-0000-0000-0000-000000000000"}, {"object", {{"type", "monitor"}}}}},
        BadIdCase{"Number", {{"id", 17}, {"object", {{"type", "monitor"}}}}},
        BadIdCase{"DashesElsewhere",
                  {{"id", "2-f-c-8-0f8fad5bd9cb469fa16570867728950"}, {"object", {{"type", "monitor"}}}}},
        BadIdCase{"Braced", {{"id", "{0f8fad5b-d9cb-469f-a165-70867728950e}"}, {"object", {{"type", "monitor"}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct IdSpellingCase {
    const char* name;
    const char* id;
};

// A sender finds its reply by the id text it wrote, so the reply must carry that text unchanged, also
// when the request could not be read.
class RequestsWithAnIdInAnySpelling : public AgentOnTheBus, public ::testing::WithParamInterface<IdSpellingCase> {};

TEST_P(RequestsWithAnIdInAnySpelling, AreAnsweredUnderTheIdAsSent) {
    RawSender sender(rig->addresses);
    const std::string id = GetParam().id;
    const auto answered = sender.request({{"id", id}, {"object", {{"type", "monitor"}}}}, "GetVolumeGain");
    ASSERT_TRUE(answered);
    EXPECT_FALSE(answered->payload.contains("error")) << answered->payload.dump();
    EXPECT_EQ(answered->payload["id"].get<std::string>(), id);

    // Another type, so that a late answer to a repeat of the first request is not taken for this one.
    const auto refused = sender.request({{"id", id}, {"error", {{"code", "bad"}}}}, "SetVolumeGain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(errorCode(*refused), 32) << refused->payload.dump();
    EXPECT_EQ(refused->payload["id"].get<std::string>(), id);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestsWithAnIdInAnySpelling,
                         ::testing::Values(IdSpellingCase{"LowerCase", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                           IdSpellingCase{"UpperCase", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                           IdSpellingCase{"WithoutDashes", "0f8fad5bd9cb469fa16570867728950e"},
                                           IdSpellingCase{"UpperCaseWithoutDashes", "0F8FAD5BD9CB469FA16570867728950E"},
                                           IdSpellingCase{"MixedCase", "0F8fAd5B-d9Cb-469F-a165-70867728950E"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a bus of its own: the log is captured before any bus thread logs and given back after the last ends.
TEST(AgentShutdownSenders, IgnoresAShutdownFromAnyoneButADesktopTheBrokerRegistered) {
    bustest::LogCapture log;
    testing::PrivatePulseAudio sound({"speakers"});
    testrig::AgentOnBusRig ownRig;
    testrig::AgentOnBusRig* rig = &ownRig;
    tools::BusClient* client = ownRig.client.get();
    // A participant that completed the handshake, but not as the desktop.
    std::atomic<std::uint32_t> otherId{0};
    bustest::Participant other(rig->addresses, bustest::participantConfig(bus::SourceType::DemoAgent,
                                                                          [&](std::uint32_t id) { otherId = id; }));
    other.start();
    ASSERT_TRUE(bustest::eventually([&] { return otherId != 0; }, 20s));
    RawSender forger(rig->addresses);

    const json shutdown{{"type", "Shutdown"},
                        {"object", {{"reason", "secret words"}, {"sourceId", rig->agent->sourceId()}}},
                        {"sourceType", "UI"}};
    ASSERT_TRUE(bustest::eventually(
        [&] {
            other.reactor().send(bustest::command(bus::Channel::Commands, otherId, shutdown));
            forger.send(bustest::command(bus::Channel::Commands, 4321, shutdown));
            // Never joined, under the broker's id.
            forger.send(bustest::command(bus::Channel::Commands, bus::kBrokerSourceId, shutdown));
            return bustest::eventually(
                [&] {
                    return log.count("Shutdown from source id " + std::to_string(otherId.load()) + " refused") > 0 &&
                           log.count("Shutdown from source id 4321 refused") > 0 &&
                           log.count("Shutdown from source id 1 refused") > 0;
                },
                1500ms);
        },
        20s));

    EXPECT_EQ(log.count("Shutdown requested on the bus"), 0u);
    EXPECT_EQ(log.count("secret words"), 0u);
    EXPECT_TRUE(client->request("GetVolumeGain", {{"type", "monitor"}}));
}

}  // namespace agent_on_bus_test
}  // namespace kestrane::audioagent
