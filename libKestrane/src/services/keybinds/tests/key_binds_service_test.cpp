/*
 * Drives the key-binds service by front-end messages, key presses and storage answers, and checks
 * the storage calls, front-end messages and commands that result. Binds enter the service as a
 * storage answer, which is why most tests begin with load. Pressed keys then run bound actions,
 * unless an edit is under way: in that case they are captured and end in a save request. Storage
 * confirms or fails each request when the test says so, and a failure brings back binds not yet
 * confirmed as removed. No event loop runs, so each effect must be complete when the call returns.
 */
#include "KeyBindsRig.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrane::keybindtest {
namespace key_binds_service_test {

using ::testing::ElementsAre;

constexpr int kControl = Qt::Key_Control;
constexpr int kShift = Qt::Key_Shift;

struct ServiceTest : ::testing::Test {
    // Must stay declared before the rig: the service inside the rig is built with a reference to
    // it, and reverse destruction order keeps it alive until the rig is gone.
    StorageCalls storage;
    KeyBindsRig rig{storage};

    void load(std::vector<json> entries) {
        storage.answerList({{"keyBinds", std::move(entries)}});
        // The answer itself sends a list to the front end; clearing it leaves only messages the
        // test causes. Recorded commands and storage calls are kept.
        rig.bus.frontEnd.clear();
    }
    // The voices the bound selectVoice actions chose, in order.
    std::vector<std::string> selectedVoices() const {
        // Usable only where every recorded command carries an object with a string id. A toggle's
        // query has no object and would make at() throw.
        std::vector<std::string> voices;
        for (const json& command : rig.bus.commands)
            voices.push_back(command.at("object").at("id").get<std::string>());
        return voices;
    }
};

struct KeyEvent {
    bool down;
    int code;
};
KeyEvent down(int code) { return {true, code}; }
KeyEvent up(int code) { return {false, code}; }

struct TriggerCase {
    const char* name;
    std::vector<json> binds;
    std::vector<KeyEvent> keys;
    std::vector<std::string> voices;
};

class Triggering : public ServiceTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(Triggering, RunsEachBindOnceEachTimeItsKeysComeToBeHeld) {
    load(GetParam().binds);
    for (const KeyEvent& key : GetParam().keys)
        key.down ? rig.keyboard.press(key.code) : rig.keyboard.release(key.code);
    EXPECT_EQ(selectedVoices(), GetParam().voices);
}

// In the first case B goes down and up twice while Control and A stay held and runs nothing; only
// releasing and pressing A again gives the second run. With binds on both A and Control+A, the
// exact match wins and "a" stays quiet until A is pressed alone. Without an exact match, a bind
// whose keys are all among the held ones runs, so Control does not block A. When B joins a held A,
// "a" has already run and only "b" follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Triggering,
    ::testing::Values(
        TriggerCase{"ExtraKeysAndRepeatsDoNotRunItAgain",
                    {entry({kControl, 'A'}, voice("ctrl-a"))},
                    {down(kControl), down('A'), down('B'), up('B'), down('B'), up('B'), up('A'), down('A')},
                    {"ctrl-a", "ctrl-a"}},
        TriggerCase{"AnExactMatchShadowsItsParts",
                    {entry({'A'}, voice("a")), entry({kControl, 'A'}, voice("ctrl-a"))},
                    {down(kControl), down('A'), up('A'), up(kControl), down('A')},
                    {"ctrl-a", "a"}},
        TriggerCase{"AHeldModifierDoesNotPreventIt", {entry({'A'}, voice("a"))}, {down(kControl), down('A')}, {"a"}},
        TriggerCase{"TwoHeldBindsRunInTurn",
                    {entry({'A'}, voice("a")), entry({'B'}, voice("b"))},
                    {down('A'), down('B')},
                    {"a", "b"}},
        TriggerCase{"ReleaseBindsRunNothing",
                    {entry({'A'}, action("selectVoice", {{"id", "a"}}, "OnRelease"))},
                    {down('A'), up('A')},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, ACommandWithAHandlerOfTheApplicationNeverReachesTheAgents) {
    int shown = 0;
    // Returning true tells the service the action is dealt with, so nothing is sent for it.
    rig.dispatcher.registerCommand(keybind::Command::BringToFront, [&](const keybind::Action&) { return ++shown > 0; });
    load({entry({'F'}, action("bringToFront", json::object())), entry({'S'}, action("stopAllSounds", json::object()))});
    rig.tap('F');
    rig.tap('S');
    EXPECT_EQ(shown, 1);
    // Only F's command has a handler; S's command has none and goes out on the bus.
    EXPECT_THAT(rig.bus.commands, ElementsAre(json{{"type", "stopAllSounds"}, {"object", json::object()}}));
}

TEST_F(ServiceTest, EditingCapturesTheHeldKeysAndSavesThem) {
    rig.frontEnd("KeybindStartEditing", {{"action", action("MuteMic", {{"actionType", "async"}})}});
    rig.keyboard.press(kControl);
    rig.keyboard.press(kShift);
    // Lower case on purpose: the test keyboard turns 'a' into 'A' for display, so shown and stored
    // codes differ below.
    rig.keyboard.press('a');
    rig.keyboard.release('a');
    rig.keyboard.release(kShift);
    rig.keyboard.release(kControl);
    std::vector<json> types;
    for (const json& message : rig.bus.frontEnd)
        types.push_back(message.at("type"));
    // Three presses give three updates, but the three releases give a single released message,
    // followed by the end of the edit.
    EXPECT_THAT(types, ElementsAre("KeybindStartEditing", "KeybindKeysUpdated", "KeybindKeysUpdated",
                                   "KeybindKeysUpdated", "KeybindKeysReleased", "KeybindStopEditing"));
    const json released = rig.repliesOf("KeybindKeysReleased").at(0).at("object");
    // The front end gets display codes together with the layout and language it needs to label
    // them. A character literal becomes its number in JSON, so 'A' is 65, and the codes are in
    // ascending order.
    EXPECT_EQ(released, (json{{"keys", {'A', 33554432, 67108864}},
                              {"action", action("MuteMic", {{"actionType", "async"}})},
                              {"OSLanguage", "en_US"},
                              {"keyboardLayout", "de_DE"}}));
    ASSERT_EQ(storage.calls.size(), 1U);
    // Storage gets the codes as the keyboard reported them, 'a' and the two Qt key codes. Saving
    // the display codes instead would leave a bind that these presses no longer match.
    EXPECT_EQ(storage.calls[0],
              (json{{"type", "SaveUserKeyBind"},
                    {"object", {{"action", action("MuteMic", {{"actionType", "async"}})}, {"keys", {'a', kShift, kControl}}}}}));
    EXPECT_TRUE(rig.bus.commands.empty()) << "keys pressed while editing run no bind";
}

struct CaptureCase {
    const char* name;
    std::vector<KeyEvent> keys;
    std::vector<int> saved;
};

class Capturing : public ServiceTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(Capturing, SavesTheKeysStillHeldWhenALaterOneWentDownAndTheLast) {
    // The voice is bound to nothing yet, so the capture leads to one save and no removal.
    rig.frontEnd("KeybindStartEditing", {{"action", voice("v")}});
    for (const KeyEvent& key : GetParam().keys)
        key.down ? rig.keyboard.press(key.code) : rig.keyboard.release(key.code);
    ASSERT_EQ(storage.calls.size(), 1U);
    EXPECT_EQ(storage.calls[0].at("object").at("keys"), json(GetParam().saved));
    // The end of the edit is told once, whether a release or a fifth press brought it about.
    EXPECT_EQ(rig.repliesOf("KeybindStopEditing").size(), 1U);
}

// In the first case A is saved although it was released before D went down. In the second no key
// is ever released: the fifth press itself closes the capture, and '5' is not among the saved
// keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, Capturing,
    ::testing::Values(CaptureCase{"AReleasedKeyIsKept", {down('A'), down('B'), up('A'), down('D'), up('B'), up('D')},
                                  {'A', 'D'}},
                      CaptureCase{"AFifthKeyEndsItWithTheFirstFour",
                                  {down('1'), down('2'), down('3'), down('4'), down('5')},
                                  {'1', '2', '3', '4'}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, AFifthKeyIsNotShown) {
    rig.frontEnd("KeybindStartEditing", {{"action", voice("v")}});
    for (int key : {'1', '2', '3', '4', '5'})
        rig.keyboard.press(key);
    // Five presses give four updates, since the fifth ends the capture instead of joining it.
    EXPECT_EQ(rig.repliesOf("KeybindKeysUpdated").size(), 4U);
}

TEST_F(ServiceTest, StoppingBeforeAnyKeySavesNothing) {
    rig.frontEnd("KeybindStartEditing", {{"action", voice("v")}});
    // A second start during an edit is ignored, so just one start message is expected below.
    rig.frontEnd("KeybindStartEditing", {{"action", voice("other")}});
    rig.frontEnd("KeybindStopEditing");
    EXPECT_TRUE(storage.calls.empty());
    // With no key captured there is also no released message, only the start and the stop.
    EXPECT_EQ(rig.bus.frontEnd, (std::vector<json>{{{"type", "KeybindStartEditing"}, {"object", json::object()}},
                                                   {{"type", "KeybindStopEditing"}, {"object", json::object()}}}));
}

TEST_F(ServiceTest, AnUnreadableActionLeavesTheServiceTriggering) {
    load({entry({'A'}, voice("a"))});
    // The action lacks its interaction and data, so it cannot be read. The service must not be
    // left editing, or the next tap would be captured instead of running the bind.
    rig.frontEnd("KeybindStartEditing", {{"action", {{"command", "selectVoice"}}}});
    rig.tap('A');
    EXPECT_EQ(selectedVoices(), std::vector<std::string>{"a"});
    EXPECT_TRUE(rig.repliesOf("KeybindStartEditing").empty());
}

TEST_F(ServiceTest, BindingAnActionToItsOwnKeysSendsNoRequest) {
    load({entry({'A'}, voice("v"))});
    rig.frontEnd("KeybindStartEditing", {{"action", voice("v")}});
    rig.tap('A');
    // The captured keys are the ones the action already has, so there is nothing to store. The
    // front end is still told of the release and the stop, which closes the edit on its side.
    EXPECT_TRUE(storage.calls.empty());
    EXPECT_EQ(rig.repliesOf("KeybindKeysReleased").size(), 1U);
    EXPECT_EQ(rig.repliesOf("KeybindStopEditing").size(), 1U);
}

// The edited action had keys B; another action held the captured keys A.
struct ConflictCase {
    const char* name;
    // Whether storage has confirmed the other bind's removal before the save fails; this decides
    // if that bind can come back.
    bool removalConfirmedFirst;
    std::vector<json> listAfterFailedSave;
};

class Conflicts : public ServiceTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(Conflicts, RemoveTheOtherBindThenSaveAndAFailedSaveRestoresWhatWasNotRemoved) {
    load({entry({'A'}, voice("other")), entry({'B'}, voice("edited"))});
    rig.frontEnd("KeybindStartEditing", {{"action", voice("edited")}});
    // Captures A, which "other" holds. The service frees the key set with a removal first and only
    // then asks for the save.
    rig.tap('A');
    ASSERT_EQ(storage.calls.size(), 2U);
    EXPECT_EQ(storage.calls[0], (json{{"type", "RemoveUserKeyBind"}, {"object", {{"action", voice("other")}}}}));
    EXPECT_EQ(storage.calls[1].at("type"), "SaveUserKeyBind");
    if (GetParam().removalConfirmedFirst)
        storage.confirmRemoval(true);
    storage.confirmSave(false);
    const json failure = rig.repliesOf("SaveUserKeyBind").at(0);
    // The error message returns the keys and action that were tried, so the front end can tell
    // which edit failed.
    EXPECT_EQ(failure, (json{{"type", "SaveUserKeyBind"},
                             {"object", {{"keys", {'A'}}, {"action", voice("edited")}}},
                             {"error", {{"description", "Keybind couldn't be saved due to connection problems, please, "
                                                        "try again later"}}}}));
    rig.frontEnd("GetUserKeybinds");
    const json list = rig.latestList();
    // User binds lead the list, so comparing its first entries is enough; the size check then
    // accounts for all eleven defaults, none of which a voice bind hides.
    EXPECT_EQ(std::vector<json>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(GetParam().listAfterFailedSave.size())),
              GetParam().listAfterFailedSave);
    EXPECT_EQ(list.size(), GetParam().listAfterFailedSave.size() + 11);
}

// An unconfirmed removal is undone together with the save, so both binds return. A confirmed one
// is final: "other" is gone from storage, and only "edited" returns to B.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conflicts,
    ::testing::Values(ConflictCase{"RemovalUnconfirmed", false,
                                   {entry({'A'}, voice("other")), entry({'B'}, voice("edited"))}},
                      ConflictCase{"RemovalConfirmed", true, {entry({'B'}, voice("edited"))}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, AConfirmedSaveKeepsTheNewKeysAndIsTold) {
    load({entry({'B'}, voice("edited"))});
    rig.frontEnd("KeybindStartEditing", {{"action", voice("edited")}});
    rig.tap('C');
    storage.confirmSave(true);
    EXPECT_EQ(rig.repliesOf("SaveUserKeyBind"), (std::vector<json>{{{"type", "SaveUserKeyBind"}, {"object", json::object()}}}));
    rig.tap('C');
    rig.tap('B');
    // One entry for two taps: C now runs the action, and its former key B no longer does.
    EXPECT_EQ(selectedVoices(), std::vector<std::string>{"edited"});
}

TEST_F(ServiceTest, TheStoredListKeepsTheFirstBindOfAKeySetAndHidesOnlyEqualDefaults) {
    rig.frontEnd("GetUserKeyBinds");
    ASSERT_EQ(storage.calls.size(), 1U);
    EXPECT_EQ(storage.calls[0], (json{{"type", "GetUserKeyBinds"}, {"object", json::object()}}));
    // Two entries share the key A, and a key set can hold only one action, so "second" is dropped.
    storage.answerList({{"keyBinds",
                         {entry({'A'}, action("setHearMyself", {{"enabled", true}})), entry({'A'}, voice("second")),
                          entry({'B'}, action("bringToFront", nullptr))}}});
    const json list = rig.latestList();
    // Two binds are kept. The first hides the equal setHearMyself default, leaving ten of eleven;
    // null data does not equal the default's {}, so bringToFront is listed twice.
    ASSERT_EQ(list.size(), 2U + 10U) << list.dump();
    EXPECT_EQ(list[0], entry({'A'}, action("setHearMyself", {{"enabled", true}})));
    EXPECT_EQ(list[2], (json{{"keys", json::array()}, {"action", action("setHearMyself", {{"enabled", false}})}}));
    EXPECT_EQ(rig.enableRequests, 0) << "the listener listens already";
    rig.frontEnd("GetUserKeyBinds");
    // The first request found an empty table and had to ask storage; this one adds no second call.
    EXPECT_EQ(storage.calls.size(), 1U) << "a table with binds answers from memory";
}

TEST_F(ServiceTest, AListThatIsNoneOrCannotBeReadGivesTheDefaults) {
    // The service asks for the keyboard only when it is not listening, so without this line the
    // counts below would prove nothing.
    rig.keyboard.listening = false;
    // A plain string, an object without "keyBinds", and an entry whose keys are no array. None may
    // throw out of the handler, and each is still answered with a list.
    for (const json& message : {json("nothing"), json{{"other", 1}}, json{{"keyBinds", {{{"keys", "A"}}}}}}) {
        storage.answerList(message);
        const json list = rig.latestList();
        ASSERT_EQ(list.size(), 11U) << message.dump();
        for (const json& item : list)
            EXPECT_EQ(item.at("keys"), json::array());
    }
    // A table without user binds has nothing to trigger, so the keyboard is not asked for.
    EXPECT_EQ(rig.enableRequests, 0);
    storage.answerList({{"keyBinds", {entry({'A'}, voice("a"))}}});
    EXPECT_EQ(rig.enableRequests, 1) << "stored binds ask for the keyboard";
    rig.frontEnd("GetUserKeyBinds");
    EXPECT_EQ(storage.calls.size(), 0U);
}

TEST_F(ServiceTest, AStoredListOverItsLimitIsRefused) {
    load({entry({'A'}, voice("a"))});
    std::vector<json> entries;
    // The <= makes one entry more than the limit. Every code is different, so no entries collapse
    // into one before being counted.
    for (int code = 0; code <= static_cast<int>(keybind::KeyBindsService::kMaxStoredKeyBinds); ++code)
        entries.push_back(entry({0x10000 + code}, voice("many")));
    storage.answerList({{"keyBinds", entries}});
    // The oversized list is dropped as a whole, and the binds loaded before it stay in force.
    EXPECT_EQ(rig.latestList().at(0), entry({'A'}, voice("a")));
}

TEST_F(ServiceTest, ModifiersAreShownAsTheirSymbols) {
    load({entry({Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_CapsLock}, voice("mods")),
          entry({Qt::Key_Meta}, voice("meta")), entry({'q', 0x20000037}, voice("keys"))});
    rig.frontEnd("GetUserKeyBinds");
    const json list = rig.latestList();
    // Entries are ordered by stored codes, and 'q' is 113, far below Qt's codes for modifier keys,
    // so this bind comes first. It is shown as 'Q', while 0x20000037 has no other form and stays
    // as it is.
    EXPECT_EQ(list[0].at("keys"), json({'Q', 0x20000037}));
    // Within an entry the shown codes are sorted again after conversion, so they need not follow
    // the order of the stored keys.
    EXPECT_EQ(list[1].at("keys"), json({8682, 9095, 33554432, 67108864}));
    EXPECT_EQ(list[2].at("keys"), json({8862}));
}

TEST_F(ServiceTest, ARemovalIsSentAndAFailedOneRestoresTheBind) {
    load({entry({'A'}, voice("a"))});
    // No bind has this action, so the request ends without a storage call and without a reply.
    rig.frontEnd("RemoveUserKeyBind", {{"action", voice("unbound")}});
    EXPECT_TRUE(storage.calls.empty());
    EXPECT_TRUE(rig.bus.frontEnd.empty());
    rig.frontEnd("RemoveUserKeyBind", {{"action", voice("a")}});
    EXPECT_EQ(storage.calls, (std::vector<json>{{{"type", "RemoveUserKeyBind"}, {"object", {{"action", voice("a")}}}}}));
    rig.tap('A');
    // The bind stops running as soon as the removal is requested, before storage has answered.
    EXPECT_TRUE(rig.bus.commands.empty());
    storage.confirmRemoval(false);
    EXPECT_EQ(rig.repliesOf("RemoveUserKeyBind").at(0).at("error").at("description"),
              "Keybind couldn't be removed due to connection problems, please, try again later");
    // The failure put the bind back, so the same tap that did nothing before now selects the
    // voice.
    rig.tap('A');
    EXPECT_EQ(selectedVoices(), std::vector<std::string>{"a"});
}

TEST_F(ServiceTest, ADeletedResourceTakesTheFirstBindThatNamesIt) {
    load({entry({'A'}, voice("gone")), entry({'B'}, voice("gone")), entry({'C'}, action("playSound", {{"id", 7}}))});
    emit rig.bus.customResourceRemoved("gone");
    // Two binds name "gone" but only one removal is sent, for the bind on A. The taps below yield
    // a single voice, from B, which keeps its bind.
    EXPECT_EQ(storage.calls, (std::vector<json>{{{"type", "RemoveUserKeyBind"}, {"object", {{"action", voice("gone")}}}}}));
    rig.tap('A');
    rig.tap('B');
    EXPECT_EQ(selectedVoices(), std::vector<std::string>{"gone"});
}

TEST_F(ServiceTest, APendingToggleOutlivesTheCopiesTheServiceMakes) {
    load({entry({'T'}, action("toggleVoiceChanger", {{"actionType", "async"}})), entry({'S'}, voice("s"))});
    rig.tap('T');
    // The tap sends only the query; the toggle now waits inside the action in the service's table.
    ASSERT_EQ(rig.bus.commands, (std::vector<json>{{{"type", "isVoiceChangerEnabled"}}}));
    // The list, an edit of another bind and its save all copy the bound actions.
    rig.frontEnd("GetUserKeyBinds");
    rig.frontEnd("KeybindStartEditing", {{"action", voice("s")}});
    rig.tap('X');
    // Failing the save makes the service restore its earlier binds, and that must not replace T's
    // action with a copy lacking the toggle.
    storage.confirmSave(false);
    emit rig.bus.notifyVoiceChangerStatus(true);
    // The answer true still leads to a set to false, so the toggle survived the list, the edit and
    // the restore.
    EXPECT_EQ(rig.bus.commands.back(), (json{{"type", "enableVoiceChanger"}, {"object", {{"enabled", false}}}}));
}

TEST_F(ServiceTest, ANewStoredListDropsThePendingToggle) {
    load({entry({'T'}, action("MuteMic", {{"actionType", "async"}}))});
    rig.tap('T');
    // The new list holds an equal bind, but it is a new action object. The old one is destroyed,
    // and its waiting toggle goes with it.
    load({entry({'T'}, action("MuteMic", {{"actionType", "async"}}))});
    emit rig.bus.notifyIsMicMutedStatus(true);
    // Loading does not clear the commands, so the one left is the query from the tap; the late
    // answer adds no set.
    EXPECT_EQ(rig.bus.commands.size(), 1U);
}

TEST_F(ServiceTest, SwitchingOffStopsTheKeyboardAndOnAsksForIt) {
    rig.frontEnd("SetKeybindEnabled", {{"enabled", false}});
    EXPECT_FALSE(rig.keyboard.isListening());
    rig.frontEnd("SetKeybindEnabled", {{"enabled", true}});
    // Switching on does not start the keyboard directly but emits a request, which the rig merely
    // counts.
    EXPECT_EQ(rig.enableRequests, 1);
    rig.frontEnd("KeybindStartEditing", {{"action", voice("v")}});
    // As nobody acted on the first request, the keyboard is still off, and starting an edit has to
    // ask again to be able to capture keys.
    EXPECT_EQ(rig.enableRequests, 2);
}

}  // namespace key_binds_service_test
}  // namespace kestrane::keybindtest
