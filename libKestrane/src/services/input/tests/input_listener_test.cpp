#include "kestrane/services/input/InputListener.hpp"

// Its environment runs the tests on a private X server.
#include "kestrane/testing/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {
namespace {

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

// The program the user types into: a window of its own connection, which has the keyboard focus, and a
// keyboard driven through XTest as a user's would be.
class TypingProgram {
public:
    TypingProgram() : display_(XOpenDisplay(nullptr)) {
        if (!display_)
            throw std::runtime_error("no test display");
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent mapped;
        XWindowEvent(display_, window_, StructureNotifyMask, &mapped);
        while (mapped.type != MapNotify)
            XWindowEvent(display_, window_, StructureNotifyMask, &mapped);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~TypingProgram() { XCloseDisplay(display_); }
    TypingProgram(const TypingProgram&) = delete;
    TypingProgram& operator=(const TypingProgram&) = delete;

    void key(const char* symbol, bool down) {
        const KeyCode keycode = XKeysymToKeycode(display_, XStringToKeysym(symbol));
        if (keycode == 0)
            throw std::runtime_error(std::string("the test keyboard has no ") + symbol);
        XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
        XFlush(display_);
        ++sent_;
    }
    void tap(const char* symbol) {
        key(symbol, true);
        key(symbol, false);
    }

    // Whether the window has had every key event sent to the keyboard.
    bool receivedAll() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease)
                ++received_;
        }
        return received_ == sent_;
    }

    Display* display() const { return display_; }

private:
    Display* display_;
    Window window_ = 0;
    int sent_ = 0;
    int received_ = 0;
};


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

TEST_F(InputListenerTest, AKeyWithoutCodeIsNotReportedButReachesTheWindow) {
    listener.start();
    typing.tap("F1");
    typing.tap("c");
    waitFor(2);
    EXPECT_EQ(reported, (std::vector<Reported>{press('C'), release('C')}));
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
