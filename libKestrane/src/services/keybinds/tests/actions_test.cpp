/*
 * Runs bound actions through Actions against a bus that records each message as text, then
 * compares the recorded strings. Sync actions go out at once with their data as the message's
 * object, while an async toggle first asks for the current state and sends the opposite when a
 * status signal answers. The tests raise those signals themselves, so an answer comes exactly when
 * a test wants it. A waiting toggle is tied to the action object that was executed, which is why
 * several tests turn on that object's lifetime and copies.
 */
#include "kestrane/services/keybinds/Actions.hpp"

#include "kestrane/testing/DefaultLoggerLines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::keybind {
namespace actions_test {

using ::testing::ElementsAre;
using nlohmann::json;

// Records what would be published on the Commands channel.
class RecordingBus final : public IBusService {
public:
    bool isKeyBindsEnabled() const override { return true; }
    bool sendMessage(nlohmann::json payload, std::uint32_t channel) override {
        // Channel and payload share one string, so a single comparison covers both. The JSON
        // library writes object members in alphabetical order, hence "object" before "type" in the
        // expected texts.
        sent.push_back(std::to_string(channel) + " " + payload.dump());
        // With online false the send reports failure, although the message has still been
        // recorded.
        return online;
    }
    void onSendToRendeval(kestrane::rendeval::Message) override {}

    std::vector<std::string> sent;
    bool online = true;
};

Action bound(Command command, json data) { return {Interaction::OnPress, command, std::move(data)}; }

TEST(SyncActions, SendTheirDataAsTheCommandsObject) {
    RecordingBus bus;
    Actions actions(&bus);
    for (auto action : {bound(Command::EnableVoiceChanger, {{"enabled", true}}),
                        bound(Command::StopAllSounds, json::object()), bound(Command::SelectVoice, nullptr)})
        actions.execute(action);
    // Null data is still written as "object":null; only the toggles' queries go out without an
    // object member.
    EXPECT_THAT(bus.sent, ElementsAre(R"(4 {"object":{"enabled":true},"type":"enableVoiceChanger"})",
                                      R"(4 {"object":{},"type":"stopAllSounds"})",
                                      R"(4 {"object":null,"type":"selectVoice"})"));
}

struct ToggleCase {
    const char* name;
    Command command;
    // A Qt signal is an ordinary member function, so calling it through this pointer emits it, and
    // one test body can serve a different signal per case.
    void (IBusService::*status)(bool);
    const char* query;
    const char* set;
};

class Toggles : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(Toggles, AskThenSetTheOppositeOnce) {
    const auto& c = GetParam();
    RecordingBus bus;
    Actions actions(&bus);
    auto action = bound(c.command, {{"actionType", "async"}});
    actions.execute(action);
    actions.execute(action);  // a second trigger before the answer still leaves one waiting
    (bus.*c.status)(true);
    (bus.*c.status)(false);
    // Each trigger sends its own query, but only one set follows. The first answer, true, becomes
    // enabled false and uses up the toggle; the second, false, finds nothing waiting, or an
    // enabled true would come last.
    EXPECT_THAT(bus.sent, ElementsAre(std::string("4 {\"type\":\"") + c.query + "\"}",
                                      std::string("4 {\"type\":\"") + c.query + "\"}",
                                      std::string("4 {\"object\":{\"enabled\":false},\"type\":\"") + c.set + "\"}"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Toggles,
    ::testing::Values(ToggleCase{"MuteMic", Command::MuteMic, &IBusService::notifyIsMicMutedStatus, "IsMuteMicEnabled",
                                 "EnableMuteMic"},
                      ToggleCase{"HearMyself", Command::ToggleHearMyself, &IBusService::notifyHearMyselfStatus,
                                 "getHearMyself", "setHearMyself"},
                      ToggleCase{"VoiceChanger", Command::ToggleVoiceChanger, &IBusService::notifyVoiceChangerStatus,
                                 "isVoiceChangerEnabled", "enableVoiceChanger"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Toggles, ACopyOfTheActionLeavesThePendingToggleAlone) {
    RecordingBus bus;
    Actions actions(&bus);
    auto action = bound(Command::ToggleVoiceChanger, {{"actionType", "async"}});
    actions.execute(action);
    { const Action copy = action; }
    // The copy above has already been destroyed, which must not cancel the original's toggle;
    // assigning from the action must not take it over either.
    Action assigned;
    assigned = action;
    // The answer false has to come out as a set to true, which proves the toggle still waits.
    emit bus.notifyVoiceChangerStatus(false);
    EXPECT_EQ(bus.sent.back(), R"(4 {"object":{"enabled":true},"type":"enableVoiceChanger"})");
}

TEST(Toggles, DestroyingTheActionDropsItsToggle) {
    RecordingBus bus;
    Actions actions(&bus);
    {
        // The action lives only in this block, so it is gone before the status arrives and just
        // the query remains on the bus.
        auto action = bound(Command::MuteMic, {{"actionType", "async"}});
        actions.execute(action);
    }
    emit bus.notifyIsMicMutedStatus(true);
    EXPECT_THAT(bus.sent, ElementsAre(R"(4 {"type":"IsMuteMicEnabled"})"));
}

TEST(AsyncActions, WithoutAToggleAreRefusedAndSendNothing) {
    testing::DefaultLoggerLines log(spdlog::level::err);
    RecordingBus bus;
    Actions actions(&bus);
    // SetHearMyself takes its target from its data and has no query to ask first, so marking it
    // async leaves nothing that could run.
    auto action = bound(Command::SetHearMyself, {{"actionType", "async"}});
    actions.execute(action);
    EXPECT_TRUE(bus.sent.empty());
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr(
                                 "Unexpected async action type. Action can not execute.\nCommand: setHearMyself Data: "
                                 "{\"actionType\":\"async\"}")));
}

TEST(AsyncActions, ANonStringTypeFailsBeforeAnythingIsSent) {
    RecordingBus bus;
    Actions actions(&bus);
    auto action = bound(Command::MuteMic, {{"actionType", 1}});
    // The action type is read before the query is sent, so the exception reaches the caller with
    // the bus untouched.
    EXPECT_THROW(actions.execute(action), json::type_error);
    EXPECT_TRUE(bus.sent.empty());
}

TEST(SyncActions, AStoppedBusIsLogged) {
    testing::DefaultLoggerLines log(spdlog::level::err);
    RecordingBus bus;
    bus.online = false;
    Actions actions(&bus);
    auto action = bound(Command::StopAllSounds, json::object());
    actions.execute(action);
    // A refused send ends in this one log line; execute does not throw.
    EXPECT_THAT(log.lines(), ElementsAre("error|Could not send reactor message"));
}

TEST(ReactorMessages, WriteOnlyTheMembersTheyHold) {
    EXPECT_EQ(json(ReactorMessage{"a", std::nullopt, std::nullopt}).dump(), R"({"type":"a"})");
    // An optional without a value leaves its member out, whereas one holding JSON null writes
    // "object":null. Readers of the message can therefore tell the two apart.
    EXPECT_EQ(json(ReactorMessage{"a", json(nullptr), ReactorError{7, std::nullopt}}).dump(),
              R"({"error":{"code":7},"object":null,"type":"a"})");
    EXPECT_EQ(json(ReactorMessage{"a", std::nullopt, ReactorError{7, "why"}}).dump(),
              R"({"error":{"code":7,"description":"why"},"type":"a"})");
}

}  // namespace actions_test
}  // namespace kestrane::keybind
