// A controller drives the real agents through the control API: the broker, both agents and the stand-in
// content service as programs of this build, the desktop's bus service, and a private sound server whose
// microphone hears a steady tone.
#include "ContentByIdRig.hpp"
#include "OfflineAccounts.hpp"
#include "ServerRig.hpp"
#include "kestrane/services/kit/BusService.hpp"

#include <QSignalSpy>

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>

#include <gtest/gtest.h>

namespace kestrane::wstest {
namespace {

using audioagent::fileText;
using namespace std::chrono_literals;

json registeredSession(const json& steps) {
    json script = json::array({{{"open", "deck"}, {"path", "/v1"}},
                               {{"recv", "deck"}},
                               {{"send", "deck"}, {"json", registration("r")}},
                               {{"recv", "deck"}}});
    for (const auto& step : steps)
        script.push_back(step);
    return script;
}

// The desktop's bus service among the agents, and the control API's server on a free port.
struct ControlApiOnTheBus {
    explicit ControlApiOnTheBus(audioagent::ContentByIdRig& agents)
        : bus({agents.addresses.publish, agents.addresses.subscribe}, 0,
              kittest::offlineAccounts(agents.scratch.path() / "accounts")),
          server(&bus, nullptr, {{freePort()}, {}}) {
        bus.start();
        server.listen();
        server.registerControlApiService(&bus, allowed);
    }

    bool joined() { return processEventsUntil([&] { return bus.isInitialized(); }, 60s); }

    BusService bus;
    QSignalSpy catalogues{&bus, &IBusService::notifyGetAllResourcesResponse};
    StandInAllowedClients allowed = oneAllowedController();
    ws::WebSocketServer server;
};

// The control API joined the bus, and the content agent's catalogue reached it as every reply to
// GetAllResources does.
bool catalogueReached(audioagent::ContentByIdRig& agents, ControlApiOnTheBus& api) {
    return api.joined() && agents.answered("GetAllResources", json::object()) &&
           processEventsUntil([&] { return api.catalogues.count() > 0; }, 30s);
}

TEST(ControlApiWithTheAgents, AControllerChangesTheVoiceAndPlaysSoundsOnTheVirtualMicrophone) {
    qtApplication();
    audioagent::ContentByIdRig agents;
    const std::string higher = agents.catalogueId("voice", "higher");
    const std::string beep = agents.catalogueId("sound", "Beep");
    ASSERT_FALSE(higher.empty() || beep.empty()) << fileText(agents.standInLog());
    ASSERT_TRUE(agents.server.toneHeardWithin(60s)) << fileText(agents.scratch.path() / "audioagent.log");
    ASSERT_TRUE(agents.contentAgentAnswers());

    ControlApiOnTheBus api(agents);
    ASSERT_TRUE(catalogueReached(agents, api));

    // The states the control API learns from the agent as it starts reach every controller too, whenever
    // their answers come: the answer and the event are read past them.
    const auto voice = receivedBy(drive(api.server.port(), registeredSession(json::array({
                                                           {{"send", "deck"}, {"json", request("v", "loadVoice", {{"voiceId", higher}})}},
                                                           {{"until", "deck"}, {"match", {{"actionType", "loadVoice"}}}},
                                                           {{"until", "deck"}, {"match", {{"actionType", "voiceChangedEvent"}}}},
                                                       }))),
                                  "deck");
    const auto answer = std::find_if(voice.begin(), voice.end(),
                                     [](const json& m) { return m.value("actionType", "") == "loadVoice"; });
    ASSERT_NE(answer, voice.end());
    EXPECT_EQ(answer->dump(), R"({"actionID":"v","actionId":"v","actionType":"loadVoice"})");
    ASSERT_EQ(voice.back().value("actionType", ""), "voiceChangedEvent") << voice.back().dump();
    EXPECT_EQ(voice.back()["actionObject"]["voiceID"], higher);
    EXPECT_TRUE(agents.server.toneHeardWithin(20s, audioagent::testrig::kTestToneHz * audioagent::kHigherRatio))
        << "the voice the controller chose does not sound";

    EXPECT_TRUE(agents.beepHeardWhile([&] {
        const auto played = receivedBy(drive(api.server.port(), registeredSession(json::array({
                                                                {{"send", "deck"},
                                                                 {"json", request("p", "playMeme",
                                                                                  {{"FileName", beep}, {"IsKeyDown", true}})}},
                                                                {{"until", "deck"}, {"match", {{"actionType", "playMeme"}}}},
                                                            }))),
                                       "deck");
        return !played.empty() && played.back().value("actionType", "") == "playMeme";
    })) << "the sound the controller played is not heard";
}

json registeredControllers(const std::vector<std::string>& names, const json& steps) {
    json script = json::array();
    for (const auto& name : names) {
        script.push_back({{"open", name}, {"path", "/v1"}});
        script.push_back({{"recv", name}});
        script.push_back({{"send", name}, {"json", registration("r")}});
        script.push_back({{"recv", name}});
    }
    for (const auto& step : steps)
        script.push_back(step);
    return script;
}

// The controller's request, then what it and the other controller read up to the event that answers it and
// the new state (the two come on different channels of the bus, in either order).
json toggled(const std::string& id, const std::string& action, const std::string& event, bool state,
             json payload = json::object()) {
    const json answered = json::array({{{"action", event}, {"id", id}},
                                       {{"actionType", action}, {"actionObject", {{"value", state}}}}});
    return json::array({{{"send", "deck"}, {"json", request(id, action, std::move(payload))}},
                        {{"until", "deck"}, {"all", answered}},
                        {{"until", "other"}, {"all", answered}}});
}

bool holdsMessage(const std::vector<json>& messages, const json& wanted) {
    return std::any_of(messages.begin(), messages.end(), [&](const json& message) {
        return std::all_of(wanted.items().begin(), wanted.items().end(), [&](const auto& member) {
            return message.is_object() && message.contains(member.key()) && message[member.key()] == member.value();
        });
    });
}

// `buffered`: what the sound server may still hold from before the switch, left out.
double levelDb(const std::vector<float>& samples,
               std::size_t buffered = audioagent::testrig::kRecordingRate / 4) {
    if (samples.size() <= buffered + audioagent::testrig::kRecordingRate / 2)
        return 0.0;
    const double rms = dsp::testing::rms(samples.data() + buffered, samples.size() - buffered);
    return rms > 0.0 ? dsp::testing::toDb(rms) : -200.0;
}

TEST(ControlApiWithTheAgents, TogglesChangeTheSoundAndEveryControllerSeesTheAgentsState) {
    qtApplication();
    audioagent::ContentByIdRig agents;
    const std::string higher = agents.catalogueId("voice", "higher");
    ASSERT_FALSE(higher.empty()) << fileText(agents.standInLog());
    ASSERT_TRUE(agents.server.toneHeardWithin(60s)) << fileText(agents.scratch.path() / "audioagent.log");
    ASSERT_TRUE(agents.contentAgentAnswers());
    ASSERT_TRUE(agents.answered("selectVoice", {{"id", higher}}));
    const double voiced = audioagent::testrig::kTestToneHz * audioagent::kHigherRatio;
    ASSERT_TRUE(agents.server.toneHeardWithin(30s, voiced));

    ControlApiOnTheBus api(agents);
    ASSERT_TRUE(api.joined());
    // The answer to GetAllResources makes the control API ask the agent for its states.
    ASSERT_TRUE(agents.answered("GetAllResources", json::object()));
    ASSERT_TRUE(processEventsUntil([&] { return api.catalogues.count() > 0; }, 30s));

    const auto folder = agents.server.sound.folder();
    const auto record = [&](const std::string& source) {
        return audioagent::testrig::recordVirtualMicrophone(folder, 1500ms, source);
    };
    const std::string virtualMicrophone = audioagent::testrig::kVirtualMicrophoneSource;
    const std::string headphones = "speakers.monitor";
    std::map<std::string, std::vector<float>> heard;
    std::map<std::string, std::function<void()>> marks;
    for (const auto& [mark, source] : std::vector<std::pair<std::string, std::string>>{
             {"muted", virtualMicrophone}, {"unmuted", virtualMicrophone}, {"plain", virtualMicrophone},
             {"changed", virtualMicrophone}, {"hearing", headphones}, {"not hearing", headphones}}) {
        marks[mark] = [&, mark = mark, source = source] { heard[mark] = record(source); };
    }
    json steps = json::array();
    const auto add = [&](const json& more) {
        for (const auto& step : more)
            steps.push_back(step);
    };
    add(toggled("m1", "toggleMuteMic", "muteMicrophoneEnabledEvent", true, {{"toggleMute", true}}));
    add({{{"mark", "muted"}},
         {{"send", "deck"}, {"json", request("q1", "getMuteMicStatus")}},
         {{"until", "deck"}, {"match", {{"actionID", "q1"}}}}});
    add(toggled("m2", "toggleMuteMic", "muteMicrophoneDisabledEvent", false));
    add({{{"mark", "unmuted"}}});
    add(toggled("v1", "toggleVoiceChanger", "voiceChangerDisabledEvent", false));
    add({{{"mark", "plain"}}});
    add(toggled("v2", "toggleVoiceChanger", "voiceChangerEnabledEvent", true));
    add({{{"mark", "changed"}}});
    add(toggled("h1", "toggleHearMyVoice", "hearMySelfEnabledEvent", true));
    add({{{"mark", "hearing"}}});
    add(toggled("h2", "toggleHearMyVoice", "hearMySelfDisabledEvent", false));
    add({{{"mark", "not hearing"}}});
    add(toggled("b1", "toggleBackground", "backgroundEffectsDisabledEvent", false));
    add(toggled("b2", "toggleBackground", "backgroundEffectsEnabledEvent", true));
    add({{{"send", "deck"}, {"json", request("s1", "stopAllMemeSounds")}},
         {{"until", "deck"}, {"match", {{"actionID", "s1"}}}}});
    const auto lines = drive(api.server.port(), registeredControllers({"deck", "other"}, steps), marks);
    const auto deck = receivedBy(lines, "deck");
    const auto other = receivedBy(lines, "other");

    EXPECT_LT(levelDb(heard["muted"]), -80.0) << "a muted microphone still sounds on the virtual microphone";
    EXPECT_TRUE(audioagent::testrig::carriesTone(heard["unmuted"], voiced)) << "unmuting does not bring the voice";
    EXPECT_TRUE(audioagent::testrig::carriesTone(heard["plain"], audioagent::testrig::kTestToneHz))
        << "with the voice changer off the microphone is not heard unchanged";
    EXPECT_TRUE(audioagent::testrig::carriesTone(heard["changed"], voiced)) << "the voice does not come back";
    EXPECT_TRUE(audioagent::testrig::carriesTone(heard["hearing"], voiced)) << "hear myself does not play the voice";
    EXPECT_LT(levelDb(heard["not hearing"]), -80.0) << "the headphones still play the voice";

    // The status the first controller asked for, and the states pushed to both: the agent's own.
    EXPECT_TRUE(holdsMessage(deck, {{"actionID", "q1"}, {"actionObject", {{"value", true}}}}));
    for (const auto* messages : {&deck, &other}) {
        for (const auto& [state, value] : std::vector<std::pair<const char*, bool>>{
                 {"toggleMuteMic", true}, {"toggleMuteMic", false}, {"toggleVoiceChanger", false},
                 {"toggleVoiceChanger", true}, {"toggleHearMyVoice", true}, {"toggleHearMyVoice", false},
                 {"toggleBackground", false}, {"toggleBackground", true}}) {
            EXPECT_TRUE(holdsMessage(*messages, {{"actionType", state}, {"actionObject", {{"value", value}}}}))
                << state << " " << value << " not pushed to " << (messages == &deck ? "deck" : "other");
        }
    }
    EXPECT_TRUE(testing::eventually(
        [&] { return fileText(agents.scratch.path() / "audioagent.log").find("Stopped all sounds") != std::string::npos; }))
        << "stopAllMemeSounds did not reach the agent";
}

// A stream deck alone, no front end to ask for the catalogue: every status the control API answers is the
// agent's, asked for once the agents are up (as the program's kit service hears it) and not a default.
TEST(ControlApiWithTheAgents, WithoutAFrontEndTheStatusesAreTheAgentsFromTheStart) {
    qtApplication();
    audioagent::ContentByIdRig agents;
    ASSERT_TRUE(agents.server.toneHeardWithin(60s)) << fileText(agents.scratch.path() / "audioagent.log");
    ASSERT_TRUE(agents.contentAgentAnswers());
    // The voice is heard: the voice changer is on.
    ASSERT_TRUE(agents.answered("selectVoice", {{"id", agents.catalogueId("voice", "higher")}}))
        << fileText(agents.standInLog());
    ASSERT_TRUE(agents.server.toneHeardWithin(30s, audioagent::testrig::kTestToneHz * audioagent::kHigherRatio));

    ControlApiOnTheBus api(agents);
    ASSERT_TRUE(api.joined());
    api.bus.sendMessage({{"type", "GetInitializedAgents"}},
                        kestrane::agents::bus::toNumber(kestrane::agents::bus::Channel::Commands));
    const json script = registeredSession(json::array({
        {{"send", "deck"}, {"json", request("s1", "getVoiceChangerStatus")}},
        {{"until", "deck"}, {"match", {{"actionID", "s1"}}}},
        {{"send", "deck"}, {"json", request("s2", "getBackgroundEffectStatus")}},
        {{"until", "deck"}, {"match", {{"actionID", "s2"}}}},
        {{"send", "deck"}, {"json", request("s3", "getHearMyselfStatus")}},
        {{"until", "deck"}, {"match", {{"actionID", "s3"}}}},
        {{"send", "deck"}, {"json", request("s4", "getMuteMicStatus")}},
        {{"until", "deck"}, {"match", {{"actionID", "s4"}}}},
    }));
    std::vector<json> deck;
    const json agentsStates = {{"s1", true}, {"s2", true}, {"s3", false}, {"s4", false}};
    const auto answered = [&] {
        return std::all_of(agentsStates.items().begin(), agentsStates.items().end(), [&](const auto& state) {
            return holdsMessage(deck, {{"actionID", state.key()}, {"actionObject", {{"value", state.value()}}}});
        });
    };
    EXPECT_TRUE(testing::eventually(
        [&] {
            deck = receivedBy(drive(api.server.port(), script), "deck");
            return answered();
        },
        30s))
        << json(deck).dump();
}

// The messages `client` received after the driver reached `mark`.
std::vector<json> receivedAfter(const std::vector<json>& lines, const std::string& mark, const std::string& client) {
    const auto from = std::find_if(lines.begin(), lines.end(),
                                   [&](const json& line) { return line.value("mark", "") == mark; });
    return receivedBy(std::vector<json>(from, lines.end()), client);
}

// The agents up and the control API among them on the bus, the catalogue reached.
class ControlApiAmongTheAgents : public ::testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        ASSERT_TRUE(agents.server.toneHeardWithin(60s)) << fileText(agents.scratch.path() / "audioagent.log");
        ASSERT_TRUE(agents.contentAgentAnswers());
        controlApi.emplace(agents);
        ASSERT_TRUE(catalogueReached(agents, *controlApi));
    }

    audioagent::ContentByIdRig agents;
    std::optional<ControlApiOnTheBus> controlApi;
    ControlApiOnTheBus& api() { return *controlApi; }
};

// A stopped audio agent takes a mute that it carries out only once it goes on: until then the controller hears
// that the toggle is not confirmed (never that it did not happen), and once the agent goes on, the toggle's
// event and the new state, with the microphone muted.
TEST_F(ControlApiAmongTheAgents, AToggleTheStoppedAgentHasNotConfirmedIsToldSoAndConfirmedWhenItHappens) {

    const pid_t agent = agents.audioAgent->pid();
    std::vector<float> heard;
    std::map<std::string, std::function<void()>> marks{
        {"stop", [&] { ::kill(agent, SIGSTOP); }},
        {"go on", [&] { ::kill(agent, SIGCONT); }},
        {"muted", [&] {
             heard = audioagent::testrig::recordVirtualMicrophone(agents.server.sound.folder(), 2500ms,
                                                                  audioagent::testrig::kVirtualMicrophoneSource);
         }}};
    const json steps = json::array({
        {{"send", "deck"}, {"json", request("known", "getMuteMicStatus")}},
        {{"until", "deck"}, {"match", {{"actionID", "known"}}}},
        {{"mark", "stop"}},
        {{"send", "deck"}, {"json", request("t1", "toggleMuteMic", {{"toggleMute", true}})}},
        {{"until", "deck"}, {"match", {{"actionId", "t1"}, {"actionObject", {{"confirmed", false}}}}}},
        {{"mark", "go on"}},
        {{"until", "deck"},
         {"all", json::array({{{"action", "muteMicrophoneEnabledEvent"}, {"id", "t1"}},
                              {{"actionType", "toggleMuteMic"}, {"actionObject", {{"value", true}}}}})}},
        {{"mark", "muted"}},
    });
    const auto deck = receivedBy(drive(api().server.port(), registeredControllers({"deck"}, steps), marks), "deck");
    ::kill(agent, SIGCONT);

    const auto unconfirmed = std::find_if(deck.begin(), deck.end(), [](const json& message) {
        return message.is_object() && message.value("actionId", "") == "t1";
    });
    ASSERT_NE(unconfirmed, deck.end()) << json(deck).dump();
    EXPECT_EQ((*unconfirmed)["actionObject"]["value"], false) << unconfirmed->dump();
    EXPECT_THAT((*unconfirmed)["actionObject"].value("message", std::string()),
                ::testing::HasSubstr("has not confirmed within 10 s that it switched the microphone mute: the toggle "
                                     "may still happen"));
    EXPECT_EQ(json(deck).dump().find("did not happen"), std::string::npos) << json(deck).dump();
    EXPECT_TRUE(holdsMessage(deck, {{"action", "muteMicrophoneEnabledEvent"}, {"id", "t1"}})) << json(deck).dump();
    // An agent going on after ten seconds stopped first works through the capture the server kept for it:
    // what it processed before the mute may still reach the virtual microphone a few hundred ms after the
    // event, on a loaded machine. A mute that did not happen sounds through the whole recording.
    EXPECT_LT(levelDb(heard, audioagent::testrig::kRecordingRate), -80.0)
        << "the microphone the controllers were told is muted is heard";
}

// A toggle whose command died with the agent is never confirmed: the restarted agent carries out another
// controller's toggle to the same state, and only that request is confirmed. The restarted agent is asked
// for its states.
TEST_F(ControlApiAmongTheAgents, AToggleLostWithAKilledAgentIsNotConfirmedByAnotherControllersToggle) {
    QSignalSpy joins(&api().bus, &IBusService::audioAgentReachable);

    const pid_t agent = agents.audioAgent->pid();
    std::map<std::string, std::function<void()>> marks{
        // Stopped, the agent leaves the command unread; killed, it never carries it out.
        {"stop", [&] { ::kill(agent, SIGSTOP); }},
        {"restart", [&] {
             ::kill(agent, SIGKILL);
             agents.audioAgent->waitFor(30s);
             agents.audioAgent = std::make_unique<testing::ChildProcess>(
                 std::vector<std::string>{audioagent::program("audioagent/service/KestraneAudioAgent")},
                 agents.scratch.path() / "audioagent-again.log");
             EXPECT_TRUE(processEventsUntil([&] { return joins.count() > 0; }, 60s)) << "the new agent did not join";
         }}};
    const json steps = json::array({
        {{"mark", "stop"}},
        {{"send", "deck"}, {"json", request("t1", "toggleMuteMic", {{"toggleMute", true}})}},
        {{"mark", "restart"}},
        {{"send", "other"}, {"json", request("t2", "toggleMuteMic", {{"toggleMute", true}})}},
        {{"until", "other"}, {"match", {{"action", "muteMicrophoneEnabledEvent"}, {"id", "t2"}}}},
        {{"until", "deck"}, {"match", {{"action", "muteMicrophoneEnabledEvent"}, {"id", "t2"}}}},
    });
    const auto lines = drive(api().server.port(), registeredControllers({"deck", "other"}, steps), marks);
    for (const auto* name : {"deck", "other"}) {
        const auto received = receivedBy(lines, name);
        EXPECT_TRUE(holdsMessage(received, {{"action", "muteMicrophoneEnabledEvent"}, {"id", "t2"}})) << name;
        EXPECT_FALSE(holdsMessage(received, {{"action", "muteMicrophoneEnabledEvent"}, {"id", "t1"}}))
            << name << ": the request the killed agent never carried out was confirmed";
    }
    EXPECT_GT(joins.count(), 0);
}

// The agents and anyone else ask the broker who is there again and again; controllers hear of the engine's
// states only when one changes.
TEST_F(ControlApiAmongTheAgents, ControllersHearAStateOnlyWhenItChanges) {
    QSignalSpy lists(&api().bus, &IBusService::onProcessStarted);

    constexpr int kAsked = 20;
    std::map<std::string, std::function<void()>> marks{{"ask", [&] {
        const int before = lists.count();
        for (int ask = 0; ask < kAsked; ++ask)
            agents.client->send("GetInitializedAgents", nullptr);
        EXPECT_TRUE(processEventsUntil([&] { return lists.count() >= before + kAsked; }, 30s));
    }}};
    const json steps = json::array({
        {{"send", "deck"}, {"json", request("known", "getMuteMicStatus")}},
        {{"until", "deck"}, {"match", {{"actionID", "known"}}}},
        {{"mark", "ask"}},
        // The agent answers its commands in order: what the lists made the control API ask comes first.
        {{"send", "deck"}, {"json", request("m1", "toggleMuteMic", {{"toggleMute", true}})}},
        {{"until", "deck"},
         {"all", json::array({{{"action", "muteMicrophoneEnabledEvent"}, {"id", "m1"}},
                              {{"actionType", "toggleMuteMic"}, {"actionObject", {{"value", true}}}}})}},
    });
    const auto lines = drive(api().server.port(), registeredControllers({"deck"}, steps), marks);
    std::vector<json> statuses;
    for (const auto& message : receivedAfter(lines, "ask", "deck")) {
        if (message.is_object() && message.contains("appVersion"))
            statuses.push_back(message);
    }
    ASSERT_EQ(statuses.size(), 1u) << json(statuses).dump();
    EXPECT_EQ(statuses[0]["actionType"], "toggleMuteMic");
    EXPECT_EQ(statuses[0]["actionObject"], json({{"value", true}}));
}

}  // namespace
}  // namespace kestrane::wstest
