// Bound keys typed into another program on a private X server: the bound actions reach the bus and the
// program still gets every key.
#include "KeyBindsRig.hpp"
#include "kestrane/services/input/InputListener.hpp"

// Its environment runs the tests on a private X server.
#include "kestrane/testing/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

// X11 after Qt: its macros clash with Qt's names.
#include "TypingWindow.hpp"

namespace kestrane::keybindtest {
namespace {

// Generous: a sanitized build on a loaded machine.
constexpr int kEventBoundMs = 20'000;

// xdotool, as a user's typing tool, into the focused window.
void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

TEST(TypedKeyBinds, RunTheirActionsWhileTheFocusedProgramGetsEveryKey) {
    testing::TypingProgram typing;
    StorageCalls storage;
    KeyBindsRigOf<InputListener> rig(storage);
    storage.answerList({{"keyBinds",
                         {entry({Qt::Key_Control, 'K'}, voice("ctrl-k")), entry({'J'}, action("stopAllSounds", json::object())),
                          entry({'Q'}, action("MuteMic", {{"actionType", "async"}}))}}});
    rig.keyboard.start();
    ASSERT_TRUE(rig.keyboard.isListening());

    xdotool({"type", "--delay", "1", "hello"});
    xdotool({"key", "--delay", "1", "ctrl+k", "j", "k", "q"});
    // hello: 10 events; ctrl+k: 4; j, k and q: 2 each.
    typing.expectTyped(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return typing.receivedAll() && rig.bus.commands.size() >= 3; }, kEventBoundMs));
    EXPECT_EQ(rig.bus.commands, (std::vector<json>{{{"type", "selectVoice"}, {"object", {{"id", "ctrl-k"}}}},
                                                   {{"type", "stopAllSounds"}, {"object", json::object()}},
                                                   {{"type", "IsMuteMicEnabled"}}}));
    emit rig.bus.notifyIsMicMutedStatus(false);
    EXPECT_EQ(rig.bus.commands.back(), (json{{"type", "EnableMuteMic"}, {"object", {{"enabled", true}}}}));
}

TEST(TypedKeyBinds, AreCapturedFromTheTypedKeysWhileEditing) {
    testing::TypingProgram typing;
    StorageCalls storage;
    KeyBindsRigOf<InputListener> rig(storage);
    rig.keyboard.start();
    rig.frontEnd("KeybindStartEditing", {{"action", voice("v")}});
    xdotool({"key", "--delay", "1", "shift+m"});
    typing.expectTyped(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return typing.receivedAll() && !storage.calls.empty(); }, kEventBoundMs));
    EXPECT_EQ(storage.calls.at(0).at("object").at("keys"), json({'M', Qt::Key_Shift}));
    EXPECT_EQ(rig.repliesOf("KeybindKeysReleased").at(0).at("object").at("keys"), json({'M', 33554432}));
}

// Function and keypad keys, alone or with modifiers, are recorded whole: never as the modifier alone.
TEST(TypedKeyBinds, FunctionAndKeypadKeysAreRecordedWithTheirModifiers) {
    struct Case {
        const char* typed;
        json saved;
        int events = 0;  // the key events the keyboard sends, when not those of the keys typed
    };
    const std::vector<Case> cases{
        {"F1", json({Qt::Key_F1})},
        {"F12", json({Qt::Key_F12})},
        {"ctrl+F9", json({Qt::Key_Control, Qt::Key_F9})},
        {"shift+F5", json({Qt::Key_Shift, Qt::Key_F5})},
        // Keypad 1 with Num Lock off: the same key as with it on.
        {"KP_End", json({0x20000031})},
        // Keypad 1 as xdotool types it with Num Lock off, holding Num Lock around it: a lock is no key of a bind.
        {"KP_1", json({0x20000031}), 4},
    };
    testing::TypingProgram typing;
    StorageCalls storage;
    KeyBindsRigOf<InputListener> rig(storage);
    rig.keyboard.start();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& item = cases[index];
        const std::size_t before = storage.calls.size();
        const std::string id = "v" + std::to_string(index);
        rig.frontEnd("KeybindStartEditing", {{"action", voice(id.c_str())}});
        xdotool({"key", "--delay", "1", item.typed});
        typing.expectTyped(item.events != 0 ? item.events : std::string(item.typed).find('+') == std::string::npos ? 2 : 4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return typing.receivedAll() && storage.calls.size() > before; }, kEventBoundMs))
            << item.typed;
        EXPECT_EQ(storage.calls.back().at("object").at("keys"), item.saved) << item.typed;
        storage.confirmSave(true);
    }
}

// A key without a code held with Ctrl: saving Ctrl alone would run the action on every use of Ctrl.
TEST(TypedKeyBinds, AKeyWithoutANameIsNeverRecordedAsTheModifierHeldWithIt) {
    testing::TypingProgram typing;
    StorageCalls storage;
    KeyBindsRigOf<InputListener> rig(storage);
    rig.keyboard.start();
    rig.frontEnd("KeybindStartEditing", {{"action", voice("v")}});
    xdotool({"key", "--delay", "1", "ctrl+XF86Launch5"});
    typing.expectTyped(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return typing.receivedAll() && !rig.repliesOf("KeybindStopEditing").empty(); },
                                kEventBoundMs));
    EXPECT_TRUE(storage.calls.empty()) << storage.calls.front().dump();
    const json stopped = rig.repliesOf("KeybindStopEditing").at(0);
    EXPECT_EQ(stopped.at("error").at("description"),
              "One of the keys pressed has no name Kestrane knows, so nothing was saved: choose other keys for this "
              "action.");
}

}  // namespace
}  // namespace kestrane::keybindtest
