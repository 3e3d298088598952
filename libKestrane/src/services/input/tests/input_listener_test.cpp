#include "kestrane/services/input/InputListener.hpp"

// Its environment runs the tests on a private X server.
#include "kestrane/testing/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <QTest>

// X11 after Qt: its macros clash with Qt's names.
#include "TypingWindow.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using testing::TypingProgram;

// Generous: a sanitized build on a loaded machine.
constexpr int kEventBoundMs = 20'000;

struct Reported {
    bool pressed;
    int code;
    bool operator==(const Reported&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reported& key) {
    return out << (key.pressed ? "press " : "release ") << std::hex << "0x" << key.code;
}

Reported press(int code) { return {true, code}; }
Reported release(int code) { return {false, code}; }

class InputListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&listener, &IInputListener::keyPressed, [this](QKeyCombination key) {
            reported.push_back(press(key.toCombined()));
        });
        QObject::connect(&listener, &IInputListener::keyReleased, [this](QKeyCombination key) {
            reported.push_back(release(key.toCombined()));
        });
    }

    // Waits for the listener to report this many keys and the window to have every key.
    void waitFor(std::size_t count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return typing.receivedAll() && reported.size() >= count; },
                                    kEventBoundMs));
    }

    TypingProgram typing;
    InputListener listener;
    std::vector<Reported> reported;
};

TEST_F(InputListenerTest, ReportsEveryKeyAsItsCodeWhileTheFocusedWindowStillGetsIt) {
    listener.start();
    ASSERT_TRUE(listener.isListening());
    typing.tap("a");
    typing.key("Shift_L", true);
    typing.tap("b");
    typing.key("Shift_L", false);
    typing.tap("Return");
    typing.tap("KP_Enter");
    typing.tap("KP_7");
    typing.tap("7");
    typing.tap("minus");
    typing.tap("KP_Subtract");
    typing.tap("space");
    waitFor(20);
    const std::vector<Reported> expected{
        press('A'), release('A'), press(Qt::Key_Shift), press('B'), release('B'), release(Qt::Key_Shift),
        press(Qt::Key_Return), release(Qt::Key_Return), press(Qt::Key_Enter), release(Qt::Key_Enter),
        press(0x20000037), release(0x20000037), press('7'), release('7'), press(0x2000002D),
        release(0x2000002D), press('-'), release('-'), press(' '), release(' ')};
    EXPECT_EQ(reported, expected);
}

TEST_F(InputListenerTest, FunctionKeypadAndMediaKeysAreReportedByTheirCodes) {
    listener.start();
    for (const char* symbol : {"F1", "F9", "F12", "KP_1", "XF86AudioPlay", "Menu"})
        typing.tap(symbol);
    waitFor(12);
    std::vector<Reported> expected;
    for (const int code : {int(Qt::Key_F1), int(Qt::Key_F9), int(Qt::Key_F12), 0x20000031, int(Qt::Key_MediaPlay),
                           int(Qt::Key_Menu)}) {
        expected.push_back(press(code));
        expected.push_back(release(code));
    }
    EXPECT_EQ(reported, expected);
}

// A recording must know that such a key is held, or it would take the keys held with it for the whole.
TEST_F(InputListenerTest, AKeyWithoutCodeIsReportedAsUnknownAndReachesTheWindow) {
    listener.start();
    typing.tap("XF86Launch5");
    typing.tap("c");
    waitFor(4);
    EXPECT_EQ(reported, (std::vector<Reported>{press(Qt::Key_unknown), release(Qt::Key_unknown), press('C'),
                                               release('C')}));
}

TEST_F(InputListenerTest, AHeldKeyIsReportedOnceUntilItIsReleased) {
    listener.start();
    typing.key("d", true);
    typing.key("d", true);
    typing.key("d", true);
    typing.key("d", false);
    typing.tap("e");
    // The server may pass the repeated presses on to the window as repeats or not at all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reported.size() >= 4; }, kEventBoundMs));
    EXPECT_EQ(reported, (std::vector<Reported>{press('D'), release('D'), press('E'), release('E')}));
}

TEST_F(InputListenerTest, StartingTwiceListensOnceAndStoppedItReportsNothing) {
    listener.start();
    listener.start();
    typing.tap("f");
    waitFor(2);
    listener.stop();
    EXPECT_FALSE(listener.isListening());
    typing.tap("g");
    ASSERT_TRUE(QTest::qWaitFor([&] { return typing.receivedAll(); }, kEventBoundMs));
    listener.start();
    typing.tap("h");
    waitFor(4);
    EXPECT_EQ(reported, (std::vector<Reported>{press('F'), release('F'), press('H'), release('H')}));
}

TEST_F(InputListenerTest, TakesNoGrabAndHearsKeysWhileAnotherProgramGrabsTheKeyboard) {
    listener.start();
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(other, False);
    typing.tap("k");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reported.size() >= 2; }, kEventBoundMs));
    EXPECT_EQ(reported, (std::vector<Reported>{press('K'), release('K')}));
    XCloseDisplay(other);
}

TEST_F(InputListenerTest, WithoutAnXServerItCannotListen) {
    const std::string display = std::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    listener.start();
    EXPECT_FALSE(listener.isListening());
    ::setenv("DISPLAY", display.c_str(), 1);
    listener.start();
    EXPECT_TRUE(listener.isListening());
}

TEST_F(InputListenerTest, ShowsACodeAsItsUpperCaseCharacter) {
    EXPECT_EQ(listener.toUnicode('a'), 'A');
    EXPECT_EQ(listener.toUnicode('A'), 'A');
    EXPECT_EQ(listener.toUnicode(0xE4), 0xC4);
    EXPECT_EQ(listener.toUnicode('7'), '7');
}

}  // namespace
}  // namespace kestrane
