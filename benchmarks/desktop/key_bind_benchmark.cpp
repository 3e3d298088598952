// A bound key pressed on a private X server until its action's command leaves for the bus (XTest -> X server
// -> keyboard listener -> key-binds service -> actions -> bus service), beside a press read as a raw XInput2
// event by a bare connection of its own that polls its socket without pause (the earliest a press can be
// seen): presses take turns between the two paths on one thread, each timed from the moment the key goes down.
// Percentiles and their ratios.
#include "KeyBindsRig.hpp"
#include "kestrane/services/input/InputListener.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

// X11 after Qt: its macros clash with Qt's names.
#include "TypingWindow.hpp"
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <vector>

namespace kestrane {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kPresses = 400;

std::int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The bus service as far as the time a command leaves for the bus.
class TimedBus final : public IBusService {
public:
    bool isKeyBindsEnabled() const override { return true; }
    bool sendMessage(json, std::uint32_t) override {
        sentAt = nowNs();
        ++sent;
        return true;
    }
    void onSendToRendeval(rendeval::Message) override {}

    std::int64_t sentAt = 0;
    int sent = 0;
};

// The peer: raw key events on a connection of its own, read on the caller's thread as soon as they arrive.
class RawKeyReader {
public:
    RawKeyReader() : display_(XOpenDisplay(nullptr)) {
        int event = 0;
        int error = 0;
        if (!display_ || !XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error))
            throw std::runtime_error("no XInput on the benchmark's display");
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XSync(display_, False);
    }
    ~RawKeyReader() { XCloseDisplay(display_); }
    RawKeyReader(const RawKeyReader&) = delete;
    RawKeyReader& operator=(const RawKeyReader&) = delete;

    // Polls until the next raw event of the kind: the time it was read.
    std::int64_t next(int kind) {
        pollfd socket{ConnectionNumber(display_), POLLIN, 0};
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode_ &&
                    event.xcookie.evtype == kind)
                    return nowNs();
            }
            ::poll(&socket, 1, 0);
        }
    }

private:
    Display* display_;
    int opcode_ = 0;
};

double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

void BM_KeyPressToBoundCommandBesideRawEvent(benchmark::State& state) {
    testing::VirtualDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    static int argc = 1;
    static char name[] = "key-bind-benchmark";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    spdlog::set_level(spdlog::level::warn);

    testing::TypingProgram typing;
    RawKeyReader raw;
    TimedBus bus;
    keybind::Actions actions(&bus);
    AppActionHandler frontEnd([](std::string_view) { return std::string(); });
    InputListener listener;
    keybind::AppCommandDispatcher dispatcher;
    keybindtest::StorageCalls storage;
    keybindtest::FixedLocale locale;
    keybind::KeyBindsService service(actions, bus, frontEnd, listener, dispatcher, storage, locale);
    storage.answerList({{"keyBinds", {keybindtest::entry({'J'}, keybindtest::action("stopAllSounds", json::object()))}}});
    int released = 0;
    QObject::connect(&listener, &IInputListener::keyReleased, [&] { ++released; });
    listener.start();
    if (!listener.isListening())
        throw std::runtime_error("the listener cannot listen on the benchmark's display");

    std::vector<double> bound;
    std::vector<double> rawEvent;
    const auto waitUntil = [](const auto& done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    // Each press is timed on one path and drained on the other, the paths taking turns.
    const auto pressAndRelease = [&](bool timeBound) {
        const int sent = bus.sent;
        const int releasedBefore = released;
        const std::int64_t downAt = nowNs();
        typing.key("j", true);
        if (timeBound) {
            waitUntil([&] { return bus.sent > sent; });
            bound.push_back(static_cast<double>(bus.sentAt - downAt) * 1e-3);
            raw.next(XI_RawKeyPress);
        } else {
            rawEvent.push_back(static_cast<double>(raw.next(XI_RawKeyPress) - downAt) * 1e-3);
            waitUntil([&] { return bus.sent > sent; });
        }
        typing.key("j", false);
        raw.next(XI_RawKeyRelease);
        waitUntil([&] { return released > releasedBefore; });
    };
    for (auto _ : state) {
        for (int press = 0; press < kPresses; ++press) {
            pressAndRelease(true);
            pressAndRelease(false);
        }
    }
    const double boundP50 = percentile(bound, 0.50);
    const double boundP99 = percentile(bound, 0.99);
    const double rawP50 = percentile(rawEvent, 0.50);
    const double rawP99 = percentile(rawEvent, 0.99);
    state.counters["bound_command_p50_us"] = boundP50;
    state.counters["bound_command_p99_us"] = boundP99;
    state.counters["raw_xinput2_p50_us"] = rawP50;
    state.counters["raw_xinput2_p99_us"] = rawP99;
    state.counters["p50_bound_over_raw"] = boundP50 / rawP50;
    state.counters["p99_bound_over_raw"] = boundP99 / rawP99;
    typing.receivedAll();
}
BENCHMARK(BM_KeyPressToBoundCommandBesideRawEvent)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane
