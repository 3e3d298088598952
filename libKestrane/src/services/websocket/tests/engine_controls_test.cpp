#include "RequesterRig.hpp"

#include <gmock/gmock.h>

namespace kestrane::wstest {
namespace engine_controls_test {

using ::testing::ElementsAre;

struct ToggleCase {
    const char* toggleAction;
    const char* statusAction;
    const char* command;
    const char* enabledEvent;
    const char* disabledEvent;
    // Reports the agent's state the way the bus service does.
    std::function<void(IBusService&, bool)> report;
};

const ToggleCase kToggles[] = {
    {"toggleVoiceChanger", "getVoiceChangerStatus", "enableVoiceChanger", "voiceChangerEnabledEvent",
     "voiceChangerDisabledEvent", [](IBusService& bus, bool on) { emit bus.voiceChangerStateChanged(on); }},
    {"toggleHearMyVoice", "getHearMyselfStatus", "setHearMyself", "hearMySelfEnabledEvent", "hearMySelfDisabledEvent",
     [](IBusService& bus, bool on) { emit bus.notifyHearMyselfStatus(on); }},
    {"toggleBackground", "getBackgroundEffectStatus", "enableBackgroundSounds", "backgroundEffectsEnabledEvent",
     "backgroundEffectsDisabledEvent",
     [](IBusService& bus, bool on) { emit bus.notifyBackgroundEffectStatus({{"object", {{"enabled", on}}}}); }},
    {"toggleMuteMic", "getMuteMicStatus", "EnableMuteMic", "muteMicrophoneEnabledEvent", "muteMicrophoneDisabledEvent",
     [](IBusService& bus, bool on) { emit bus.notifyIsMicMutedStatus(on); }},
};

json toggleEvent(const char* name, const char* id) {
    return {{"action", name}, {"actionObject", nullptr}, {"actionType", name}, {"id", id}, {"payload", nullptr}};
}

// The command as the requester sent it, without the id it gave it.
json withoutId(json command) {
    command.erase("id");
    return command;
}

// The agent's answer to a command: carried out, or refused with an error.
json answerTo(const json& command, bool carriedOut = true) {
    json reply{{"id", command.at("id")}, {"type", command.at("type")}, {"sourceType", "AudioAgent"}};
    if (!carriedOut)
        reply["error"] = {{"code", 2}, {"description", "Can't set the switch"}};
    return reply;
}

// Every state is asked for as the requester starts and whenever an audio agent joins, not at every list of
// the agents that anyone asked the broker for.
TEST(EngineControls, TheAgentsStatesAreAskedForAtStartAndWhenTheAudioAgentJoins) {
    RequesterRig rig;
    const std::vector<json> queries{json{{"type", "getHearMyself"}}, json{{"type", "isVoiceChangerEnabled"}},
                                    json{{"type", "areBackgroundSoundsEnabled"}}, json{{"type", "IsMuteMicEnabled"}}};
    EXPECT_EQ(rig.startQueries, queries);
    emit rig.bus.onProcessStarted({"AudioAgent", "CDSAgent"});
    EXPECT_TRUE(rig.bus.sent.empty());
    emit rig.bus.audioAgentReachable();
    EXPECT_EQ(rig.bus.sent, queries);
}

// A state is pushed when it changes, not each time the agent tells it again.
TEST(EngineControls, AStateIsPushedWhenItChanges) {
    for (const auto& c : kToggles) {
        SCOPED_TRACE(c.toggleAction);
        RequesterRig rig;
        for (const bool on : {false, false, true, true, true, false})
            c.report(rig.bus, on);
        ASSERT_EQ(rig.pushes.size(), 3u);
        for (std::size_t index = 0; index < 3; ++index) {
            EXPECT_EQ(rig.pushes[index]["actionType"], c.toggleAction);
            EXPECT_EQ(rig.pushes[index]["actionObject"], json({{"value", index == 1}}));
        }
        EXPECT_NE(rig.pushes[0]["actionId"], rig.pushes[2]["actionId"]);
        EXPECT_EQ(rig.pushes[0]["actionId"].get<std::string>().size(), 36u);
    }
}

TEST(EngineControls, TogglesSwitchTheReportedStateAndAreAnnouncedOnceTheAgentAnswersTheirCommand) {
    for (const auto& c : kToggles) {
        SCOPED_TRACE(c.toggleAction);
        RequesterRig rig;
        // Unknown at first: the toggle switches to off, and nothing is announced before the agent answers.
        rig.ask(request("t1", c.toggleAction));
        EXPECT_TRUE(rig.pushes.empty());
        const json first = rig.bus.sent.back();
        EXPECT_EQ(withoutId(first), json({{"type", c.command}, {"object", {{"enabled", false}}}}));
        EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
        c.report(rig.bus, false);
        ASSERT_EQ(rig.pushes.size(), 1u);
        EXPECT_EQ(rig.pushes[0]["actionObject"], json({{"value", false}}));
        emit rig.bus.switchCommandAnswered(answerTo(first));
        ASSERT_EQ(rig.pushes.size(), 2u);
        EXPECT_EQ(rig.pushes[1], toggleEvent(c.disabledEvent, "t1"));
        // An answer is taken once.
        emit rig.bus.switchCommandAnswered(answerTo(first));
        EXPECT_EQ(rig.pushes.size(), 2u);

        rig.ask(request("t2", c.toggleAction));
        const json second = rig.bus.sent.back();
        EXPECT_EQ(second["object"]["enabled"], true);
        EXPECT_NE(second["id"], first["id"]);
        emit rig.bus.switchCommandAnswered(answerTo(second));
        c.report(rig.bus, true);
        ASSERT_EQ(rig.pushes.size(), 4u);
        EXPECT_EQ(rig.pushes[2], toggleEvent(c.enabledEvent, "t2"));
        EXPECT_EQ(rig.pushes[3]["actionObject"], json({{"value", true}}));
        const auto status = rig.ask(request("s1", c.statusAction));
        const bool toRequesterOnly = std::string(c.statusAction) == "getMuteMicStatus";
        const json& message = toRequesterOnly ? status.at(0) : rig.pushes.back();
        EXPECT_EQ(message.dump(), json({{"actionID", "s1"}, {"actionId", "s1"}, {"actionObject", {{"value", true}}},
                                        {"actionType", c.toggleAction}, {"appVersion", "0.4.96"}})
                                      .dump())
            << c.statusAction;
        EXPECT_EQ(status.empty(), !toRequesterOnly);
    }
}

// A command the agent has not answered in time may still be carried out (the agent may be stopped or busy):
// the controllers hear that it is not confirmed, never that it did not happen, and its toggle event comes if
// the agent answers it later. Only the answer to a command confirms its request: a state the agent reports
// for another sender's command confirms nothing.
TEST(EngineControls, AToggleTheAgentHasNotAnsweredIsToldAsNotConfirmed) {
    ws::control_api::RequesterEnvironment environment;
    environment.toggleConfirmationWait = std::chrono::milliseconds(200);
    RequesterRig rig(environment);
    emit rig.bus.notifyIsMicMutedStatus(false);
    rig.pushes.clear();
    rig.ask(request("m1", "toggleMuteMic"));
    const json lost = rig.bus.sent.back();
    emit rig.bus.notifyIsMicMutedStatus(true);  // a mute another sender asked for
    emit rig.bus.switchCommandAnswered({{"id", "someone-else"}, {"type", "EnableMuteMic"}});
    ASSERT_EQ(rig.pushes.size(), 1u);
    EXPECT_EQ(rig.pushes[0]["actionObject"], json({{"value", true}}));
    ASSERT_TRUE(processEventsUntil([&] { return rig.pushes.size() == 2; }, std::chrono::seconds(30)));
    const json& answer = rig.pushes[1];
    EXPECT_EQ(answer["actionId"], "m1");
    EXPECT_EQ(answer["actionType"], "toggleMuteMic");
    EXPECT_EQ(answer["actionObject"]["value"], true);
    EXPECT_EQ(answer["actionObject"]["confirmed"], false);
    EXPECT_THAT(answer["actionObject"]["message"].get<std::string>(),
                ::testing::HasSubstr("has not confirmed within 0.2 s that it switched the microphone mute: the toggle "
                                     "may still happen"));
    EXPECT_EQ(answer["actionObject"].dump().find("did not happen"), std::string::npos);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(rig.pushes.size(), 2u) << "told once";

    // The agent goes on and carries it out after all.
    emit rig.bus.switchCommandAnswered(answerTo(lost));
    ASSERT_EQ(rig.pushes.size(), 3u);
    EXPECT_EQ(rig.pushes[2], toggleEvent("muteMicrophoneEnabledEvent", "m1"));

    // A command the agent refuses did not happen, and is told so at once.
    rig.ask(request("m2", "toggleMuteMic", {{"toggleMute", false}}));
    emit rig.bus.switchCommandAnswered(answerTo(rig.bus.sent.back(), false));
    ASSERT_EQ(rig.pushes.size(), 4u);
    EXPECT_EQ(rig.pushes[3]["actionId"], "m2");
    EXPECT_EQ(rig.pushes[3]["actionObject"]["confirmed"], false);
    EXPECT_THAT(rig.pushes[3]["actionObject"]["message"].get<std::string>(),
                ::testing::HasSubstr("refused to switch the microphone mute: the toggle did not happen"));
    processEventsUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(rig.pushes.size(), 4u) << "an answered command is not told as unconfirmed";
}

TEST(EngineControls, TheMuteToggleTakesAnExplicitTarget) {
    RequesterRig rig;
    emit rig.bus.notifyIsMicMutedStatus(true);
    const std::pair<json, bool> cases[] = {
        {{{"toggleMute", true}}, true}, {{{"toggleMute", false}}, false}, {json::object(), false},
        {{{"toggleMute", nullptr}}, false}};
    for (const auto& [payload, target] : cases) {
        rig.ask(request("m", "toggleMuteMic", payload));
        EXPECT_EQ(withoutId(rig.bus.sent.back()), json({{"type", "EnableMuteMic"}, {"object", {{"enabled", target}}}}))
            << payload;
    }
    rig.ask(request("q", "getMuteMicStatus"));
    EXPECT_EQ(rig.bus.sent.back(), json({{"type", "IsMuteMicEnabled"}}));
}

TEST(EngineControls, ABackgroundReplyWithoutItsStateChangesNothing) {
    RequesterRig rig;
    emit rig.bus.notifyBackgroundEffectStatus({{"object", {{"enabled", "yes"}}}});
    emit rig.bus.notifyBackgroundEffectStatus({{"type", "areBackgroundSoundsEnabled"}});
    EXPECT_TRUE(rig.pushes.empty());
}

TEST(VoiceSelection, VoicesAreSelectedAndReportedToEveryController) {
    RequesterRig rig;
    const std::pair<const char*, const char*> cases[] = {
        {"nofx", "df6454f1-8eb2-4092-9ccc-fb51219f6291"}, {"NOFX", "NOFX"}, {"nofx ", "nofx "}, {"higher", "higher"}};
    for (const auto& [asked, sent] : cases) {
        const auto replies = rig.ask(request("v", "selectVoice", {{"voiceId", asked}}));
        EXPECT_EQ(rig.bus.sent.back(), json({{"type", "selectVoice"}, {"object", {{"id", sent}}}}));
        EXPECT_EQ(replies.at(0).dump(), R"({"actionID":"v","actionId":"v","actionType":"selectVoice"})");
    }
    rig.bus.sent.clear();
    emit rig.bus.notifyVoiceSelected({{"type", "voiceSelected"}, {"object", {{"id", "higher"}}}});
    EXPECT_EQ(rig.bus.sent, std::vector<json>({{{"type", "getVoiceParameters"}}}));
    ASSERT_EQ(rig.pushes.size(), 1u);
    EXPECT_EQ(rig.pushes[0]["actionType"], "voiceChangedEvent");
    EXPECT_EQ(rig.pushes[0]["actionObject"], json({{"voiceID", "higher"}}));
    emit rig.bus.notifyGetCurrentVoiceParametersResponse({{"object", {{"id", "higher"}, {"parameters", {{"pitch", 3}}}}}});
    // A report without its parts is left out whole.
    emit rig.bus.notifyGetCurrentVoiceParametersResponse({{"object", {{"id", "other"}}}});
    emit rig.bus.notifyVoiceSelected({{"object", {{"id", 5}}}});
    EXPECT_EQ(rig.ask(request("c", "getCurrentVoice")).at(0).dump(),
              R"({"actionID":"c","actionId":"c","actionObject":{"Parameters":{"pitch":3},"voiceID":"higher"},)"
              R"("actionType":"getCurrentVoice"})");
    EXPECT_EQ(rig.ask(request("1", "getVoices")).at(0)["currentVoice"], "higher");
}

TEST(VoiceSelection, ParameterValuesGoOutAsSinglePrecisionNumbers) {
    const std::pair<json, const char*> cases[] = {
        {0.1, "0.10000000149011612"}, {true, "1.0"}, {false, "0.0"}, {3, "3.0"}, {-2.5, "-2.5"}};
    for (const auto& [value, text] : cases) {
        RequesterRig rig;
        const auto reply = rig.ask(request("p", "setCurrentVoiceParameter",
                                           {{"parameterName", "pitch"}, {"parameterValue", {{"value", value}}}}));
        EXPECT_EQ(rig.bus.sent.back().dump(),
                  std::string(R"({"object":{"name":"pitch","value":)") + text + R"(},"type":"setVoiceParameter"})");
        EXPECT_EQ(reply.at(0).dump(),
                  R"({"actionObject":{"Parameters":{},"voiceID":""},"actionType":"setCurrentVoiceParameter"})");
    }
}

TEST(SoundPlayback, SoundsPlayWithTheirOptionsOnBothKeyEdges) {
    RequesterRig rig;
    emit rig.bus.notifyGetAllResourcesResponse(
        resources(json::array({{{"sounds", json::array({{{"id", "s1"}, {"options", options("PlayRestart", 0.25)}}})}}})));
    rig.bus.sent.clear();
    for (const bool down : {true, false}) {
        const auto reply = rig.ask(request("7", "playMeme", {{"FileName", "s1"}, {"IsKeyDown", down}}));
        EXPECT_EQ(reply.at(0).dump(), R"({"actionID":"7","actionId":"7","actionType":"playMeme"})");
    }
    rig.ask(request("8", "playMeme", {{"FileName", "unknown"}, {"IsKeyDown", true}}));
    rig.ask({{"id", "9"}, {"action", "stopAllMemeSounds"}, {"payload", nullptr}});
    EXPECT_EQ(rig.bus.sent[0].dump(),
              R"({"object":{"id":"s1","loop":true,"muteOtherSounds":false,"muteVoice":true,"reproductionMode":"PlayRestart",)"
              R"("stopOtherSounds":false,"volume":0.25},"type":"playSound"})");
    EXPECT_EQ(rig.bus.sent[1], rig.bus.sent[0]);
    EXPECT_EQ(rig.bus.sent[2]["object"]["reproductionMode"], "");
    EXPECT_EQ(rig.bus.sent[3], json({{"type", "stopAllSounds"}}));
}

TEST(UserInfo, TheUserAndTheTimeToTheNextVoiceRotationAreTold) {
    ws::control_api::RequesterEnvironment environment;
    environment.userId = [] { return std::string("user-1"); };
    RequesterRig rig(environment);
    EXPECT_EQ(rig.ask(request("u", "getUser", nullptr)).at(0).dump(),
              R"({"actionID":"u","actionId":"u","actionObject":{"userId":"user-1"},"actionType":"getUser"})");
    const auto remaining = [&](const char* action) {
        return rig.ask(request("r", action, nullptr)).at(0)["actionObject"]["remainingTime"].get<std::int64_t>();
    };
    EXPECT_EQ(remaining("getRotatoryVoicesRemainingTime"), 0) << "nothing reported yet";
    struct Case {
        json expiresIn;
        std::chrono::milliseconds later;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {90000, std::chrono::milliseconds(30400), 60},
        {90000, std::chrono::seconds(95), 0},
        {999, std::chrono::seconds(0), 0},
        {120000.9, std::chrono::seconds(0), 120},
        {std::int64_t{40} * 24 * 3600 * 1000, std::chrono::seconds(0), 40 * 24 * 3600},
        {-1500, std::chrono::seconds(0), 0},
    };
    for (const auto& c : cases) {
        emit rig.bus.discoveryCollectionIdReceived({{"expiresIn", c.expiresIn}, {"id", "discovery"}});
        rig.clock->now += c.later;
        EXPECT_EQ(remaining("getTimeToNextVoicesRefresh"), c.seconds) << c.expiresIn;
    }
    // A report without a number leaves the last one.
    emit rig.bus.discoveryCollectionIdReceived({{"error", "failed"}});
    emit rig.bus.discoveryCollectionIdReceived({{"expiresIn", "soon"}});
    EXPECT_EQ(remaining("getRotatoryVoicesRemainingTime"), 0);
    EXPECT_EQ(rig.ask(request("r", "getTimeToNextVoicesRefresh", nullptr)).at(0)["actionType"],
              "getTimeToNextVoicesRefresh");
}

}  // namespace engine_controls_test
}  // namespace kestrane::wstest
