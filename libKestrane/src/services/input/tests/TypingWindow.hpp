#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <string>

namespace kestrane::testing {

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

    // Key events that another program sends to the keyboard.
    void expectTyped(int events) { sent_ += events; }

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

}  // namespace kestrane::testing
