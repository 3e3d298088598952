#include "kestrane/services/input/InputListener.hpp"

#include "kestrane/services/input/KeySymbolCodes.hpp"

#include <QChar>
#include <QSocketNotifier>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <spdlog/spdlog.h>

#include <bitset>
#include <memory>
#include <string_view>

namespace kestrane {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ContextFreer {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFreer {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateFreer {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

}  // namespace

// One connection of our own to the X server while listening: Qt's connection and its event filters stay
// untouched. The key state is never fed, so a key is named by what it gives without modifiers.
struct InputListener::Connection {
    std::unique_ptr<Display, DisplayCloser> display;
    int inputOpcode = 0;
    std::unique_ptr<xkb_context, ContextFreer> context;
    std::unique_ptr<xkb_keymap, KeymapFreer> keymap;
    std::unique_ptr<xkb_state, StateFreer> unmodified;
    std::unique_ptr<QSocketNotifier> reader;
    // X key codes are 8 to 255. A press of a key already down is the keyboard's auto-repeat.
    std::bitset<256> held;

    // Why the desktop's keys cannot be read; empty when the connection listens.
    std::string_view open();
};

InputListener::InputListener(QObject* parent) : IInputListener(parent) {}

InputListener::~InputListener() { stop(); }

void InputListener::start() {
    if (connection_)
        return;
    auto connection = std::make_unique<Connection>();
    if (const std::string_view reason = connection->open(); !reason.empty()) {
        spdlog::error("Could not start listening to input events");
        spdlog::info("Key binds need an X11 session: {}", reason);
        return;
    }
    connection->reader = std::make_unique<QSocketNotifier>(ConnectionNumber(connection->display.get()),
                                                           QSocketNotifier::Read);
    QObject::connect(connection->reader.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    connection_ = std::move(connection);
    spdlog::debug("Started listening to input events");
    // Events Xlib read while the connection was set up wait in its queue, not on the socket.
    readEvents();
}

void InputListener::stop() {
    if (!connection_)
        return;
    connection_.reset();
    spdlog::debug("Stopped listening to input events");
}

bool InputListener::isListening() const { return connection_ != nullptr; }

int InputListener::toUnicode(int keyCode) {
    // The listener's codes below 0x10000 are already the layout's characters.
    return QChar(static_cast<char16_t>(keyCode & 0xFFFF)).toUpper().unicode();
}

void InputListener::readEvents() {
    // A slot may stop the listener, which frees the connection.
    while (connection_ && XPending(connection_->display.get()) > 0) {
        Display* display = connection_->display.get();
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != connection_->inputOpcode ||
            !XGetEventData(display, cookie))
            continue;
        const bool pressed = cookie->evtype == XI_RawKeyPress;
        const bool key = pressed || cookie->evtype == XI_RawKeyRelease;
        const int keycode = key ? static_cast<const XIRawEvent*>(cookie->data)->detail : 0;
        XFreeEventData(display, cookie);
        if (key && keycode > 0 && keycode < 256)
            report(static_cast<unsigned>(keycode), pressed);
    }
}

void InputListener::report(unsigned keycode, bool pressed) {
    if (connection_->held.test(keycode) == pressed)
        return;
    connection_->held.set(keycode, pressed);
    // A key without a code is reported as Qt::Key_unknown: a recording must know that one is held.
    const std::int32_t code = keyCodeOfSymbol(xkb_state_key_get_one_sym(connection_->unmodified.get(), keycode));
    // Num Lock switches what the keypad's keys type, not which keys they are (their codes are the same
    // either way): it is no key of a bind. Programs that type a keypad key press it along.
    if (code == Qt::Key_NumLock)
        return;
    const auto combination = QKeyCombination::fromCombined(code);
    if (pressed)
        emit keyPressed(combination);
    else
        emit keyReleased(combination);
}

std::string_view InputListener::Connection::open() {
    display.reset(XOpenDisplay(nullptr));
    Display* const x = display.get();
    if (!x)
        return "no X server is reachable through $DISPLAY";
    int event = 0;
    int error = 0;
    if (!XQueryExtension(x, "XInputExtension", &inputOpcode, &event, &error))
        return "the X server has no XInput extension";
    // Raw events reach every client, grabs or not, from version 2.1 on.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(x, &major, &minor) != Success || (major == 2 && minor < 1))
        return "the X server's XInput is older than 2.1";

    xcb_connection_t* xcb = XGetXCBConnection(x);
    if (!xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return "the X server has no XKB extension";
    context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    const std::int32_t keyboard = context ? xkb_x11_get_core_keyboard_device_id(xcb) : -1;
    if (keyboard < 0)
        return "the X server names no core keyboard";
    keymap.reset(
        xkb_x11_keymap_new_from_device(context.get(), xcb, keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (keymap)
        unmodified.reset(xkb_state_new(keymap.get()));
    if (!unmodified)
        return "the keyboard's layout cannot be read";

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    if (XISelectEvents(x, DefaultRootWindow(x), &mask, 1) != Success)
        return "the X server refuses raw key events";
    XSync(x, False);
    return {};
}

}  // namespace kestrane
