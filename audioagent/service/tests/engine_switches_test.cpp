// The agent's four switches through a real bus: a broker on free ports, the agent in this process with a
// private sound server, and a command-line client's participant asking and commanding.
#include "AgentOnTheBusSuite.hpp"

#include <gtest/gtest.h>

namespace kestrane::audioagent {
namespace engine_switches_test {

namespace bus = agents::bus;
using nlohmann::json;
using namespace std::chrono_literals;

// The names go out on the bus exactly as written, and their case and wording differ from switch to
// switch, so each row spells out all three instead of deriving one from another.
struct SwitchCase {
    const char* name;
    const char* query;
    const char* command;
    const char* event;
    // The state expected before a test's first command. Each test has to leave the switch in it
    // again, because others compare against it.
    bool atStart;
    // Members the event carries besides "enabled", for the session metrics.
    std::vector<const char*> metrics;
};

// The voice changer must stay first: the test of its run's length takes it by index 0.
const SwitchCase kSwitches[] = {
    {"VoiceChanger", "isVoiceChangerEnabled", "enableVoiceChanger", "voiceChangerStateChanged", true,
     {"isVoiceChangerActive", "isAudioSessionActive", "voiceChangerActiveTime"}},
    {"HearMyself", "getHearMyself", "setHearMyself", "hearMyselfStateChanged", false,
     {"isHearMyselfActive", "isAudioSessionActive", "hearMyselfActiveTime"}},
    {"BackgroundSounds", "areBackgroundSoundsEnabled", "enableBackgroundSounds", "backgroundSoundsStateChanged", true,
     {}},
    {"MuteMic", "IsMuteMicEnabled", "EnableMuteMic", "MuteMicStateChanged", false, {}},
};

class EngineSwitchesOnTheBus : public testrig::AgentOnTheBusSuite {
protected:
    // None stands for no answer within 20 seconds or for an error. It equals neither true nor
    // false, so a comparison with an expected state fails instead of throwing.
    static std::optional<bool> stateOf(const SwitchCase& c) {
        const auto reply = client->request(c.query, nullptr, {}, 20s);
        if (!reply || reply->payload.contains("error"))
            return std::nullopt;
        return reply->payload["object"]["enabled"].get<bool>();
    }
};

TEST_F(EngineSwitchesOnTheBus, EachSwitchAnswersItsStateFollowsItsCommandAndTellsEveryChange) {
    for (const auto& c : kSwitches) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stateOf(c), c.atStart);
        // The same state again is a change too: whoever set it hears it told.
        for (const bool target : {!c.atStart, !c.atStart, c.atStart}) {
            // The targets are the other state, the same again, and the starting state: the voice
            // changer goes off, off, on. Counting before each command makes the next event this
            // command's own, even when the state did not change.
            const std::size_t told = client->events(c.event).size();
            const auto reply = client->request(c.command, {{"enabled", target}}, {}, 20s);
            ASSERT_TRUE(reply);
            EXPECT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
            // Success is an answer with neither an error nor an object; the new state travels in
            // the event.
            EXPECT_FALSE(reply->payload.contains("object"));
            const auto events = client->waitForEvents(c.event, told + 1, 20s);
            // Equality, not just enough events, so that a change told twice is noticed if the
            // second event is already in.
            ASSERT_EQ(events.size(), told + 1);
            const json& object = events.back().payload["object"];
            EXPECT_EQ(object["enabled"], target) << object.dump();
            for (const char* member : c.metrics)
                EXPECT_TRUE(object.contains(member)) << member << " in " << object.dump();
            EXPECT_EQ(stateOf(c), target);
        }
    }
}

TEST_F(EngineSwitchesOnTheBus, TheVoiceChangersEventTellsHowLongItsRunLasted) {
    const SwitchCase& voiceChanger = kSwitches[0];
    // A run begins with the switch from off to on.
    ASSERT_TRUE(client->request("enableVoiceChanger", {{"enabled", false}}, {}, 20s));
    // This clock starts before the command that switches on and is read after the reply to the one
    // that switches off, so it encloses the agent's own measurement. The sleep gives the lower
    // bound: a run of 310 ms within 325 ms measured here passes, while one of 290 ms or 340 ms
    // would not.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->request("enableVoiceChanger", {{"enabled", true}}, {}, 20s));
    std::this_thread::sleep_for(300ms);
    const std::size_t told = client->events(voiceChanger.event).size();
    ASSERT_TRUE(client->request("enableVoiceChanger", {{"enabled", false}}, {}, 20s));
    const auto lasted = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const auto events = client->waitForEvents(voiceChanger.event, told + 1, 20s);
    ASSERT_EQ(events.size(), told + 1);
    const json& object = events.back().payload["object"];
    EXPECT_EQ(object["isVoiceChangerActive"], false);
    EXPECT_EQ(object["isAudioSessionActive"], false);
    EXPECT_GE(object["voiceChangerActiveTime"].get<std::int64_t>(), 300);
    EXPECT_LE(object["voiceChangerActiveTime"].get<std::int64_t>(), lasted.count());
    // Back to the starting state, which the other tests check for.
    ASSERT_TRUE(client->request("enableVoiceChanger", {{"enabled", true}}, {}, 20s));
}

struct MalformedCase {
    const char* name;
    json object;
    std::int64_t code;
};

TEST_F(EngineSwitchesOnTheBus, AMalformedCommandIsRefusedAndChangesNothing) {
    // Three kinds of fault have three codes: 24 for no object at all, 22 for an object without
    // "enabled", and 12 for an "enabled" that is not a boolean. The number 1 is refused just as
    // the text "true" is, so nothing is converted.
    const MalformedCase cases[] = {
        {"no object", nullptr, 24},
        {"no state", json::object(), 22},
        {"state as text", {{"enabled", "true"}}, 12},
        {"state as number", {{"enabled", 1}}, 12},
    };
    for (const auto& s : kSwitches) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(s.command) + ", " + c.name);
            const std::size_t told = client->events(s.event).size();
            const auto reply = client->request(s.command, c.object, {}, 20s);
            ASSERT_TRUE(reply);
            ASSERT_TRUE(reply->payload.contains("error")) << reply->payload.dump();
            EXPECT_EQ(reply->payload["error"]["code"], c.code) << reply->payload.dump();
            // The state alone would not be enough: for a switch that starts on, taking "true" or 1
            // would leave it as it was, and only an additional event would show that the command
            // had been carried out.
            EXPECT_EQ(stateOf(s), s.atStart);
            EXPECT_EQ(client->events(s.event).size(), told);
        }
    }
}

// Neither command carries an object, and no test here starts a sound, so stopping all sounds has
// to succeed with none playing.
TEST_F(EngineSwitchesOnTheBus, StopAllSoundsAndCloseAudioSessionsAreAnswered) {
    for (const char* type : {"stopAllSounds", "CloseAudioSessions"}) {
        const auto reply = client->request(type, nullptr, {}, 20s);
        ASSERT_TRUE(reply) << type;
        EXPECT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
    }
}

}  // namespace engine_switches_test
}  // namespace kestrane::audioagent
