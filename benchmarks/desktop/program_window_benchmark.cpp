// The desktop program Kestrane started as a user starts it, on a display (a private Xvfb), with the real
// agents of this build in its kit folder, a private sound server whose microphone plays a tone and the
// stand-in content service: from the start to its main window mapped on the display (the program shows
// it once the front end has loaded), and to the page's panels drawn on the screen. Warm: a first start,
// which fills the page cache and the web engine's disk cache, is left out of the figures. Beside it the
// installed program, from the Debian package (`make package`) unpacked into the benchmark's folder, with the
// agents it carries; and the installed program with nothing configured, which starts its built-in local
// service itself, against the same program with the stand-in started beforehand, start by start in turn.
#include "ContentStandIn.hpp"
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "SampleMedian.hpp"
#include "kestrane/services/kit/StaleAgents.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/PrivateSessionBus.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 6;
constexpr auto kBound = 120s;
// The main window's size at a first start; the colour of the page's title bar and voice column, which
// cover over 100,000 of its pixels once the page is drawn.
constexpr std::uint16_t kWindowWidth = 725;
constexpr std::uint16_t kWindowHeight = 816;
constexpr std::uint32_t kPanelColour = 0x21232a;
constexpr int kDrawnPanelPixels = 100'000;

template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// A client of the display that hears every top-level window being mapped, and reads the screen.
class DisplayWatch {
public:
    struct Mapped {
        Clock::time_point at;
        std::int16_t x = 0;
        std::int16_t y = 0;
    };

    explicit DisplayWatch(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_) != 0)
            throw std::runtime_error("cannot connect to the display " + display);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~DisplayWatch() { xcb_disconnect(connection_); }
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    void forgetPast() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // The next window of that size mapped, timed as the display's notice of it arrived.
    std::optional<Mapped> nextMapped(std::uint16_t width, std::uint16_t height, Clock::time_point deadline) {
        pollfd display{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (Clock::now() < deadline && xcb_connection_has_error(connection_) == 0) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto at = Clock::now();
                const XcbReply<xcb_generic_event_t> owned(event, &std::free);
                if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                    continue;
                const auto window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
                const XcbReply<xcb_get_geometry_reply_t> geometry(
                    xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
                if (geometry && geometry->width == width && geometry->height == height)
                    return Mapped{at, geometry->x, geometry->y};
            }
            ::poll(&display, 1, 5);
        }
        return std::nullopt;
    }

    // Pixels of the colour (0xRRGGBB) on the screen in the rectangle.
    int pixelsOfColour(const Mapped& place, std::uint16_t width, std::uint16_t height, std::uint32_t colour) {
        const XcbReply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, place.x, place.y, width,
                                              height, ~0U),
                                nullptr),
            &std::free);
        if (!image || image->depth != 24)
            return 0;
        const std::uint8_t* data = xcb_get_image_data(image.get());
        const int length = xcb_get_image_data_length(image.get());
        int count = 0;
        for (int offset = 0; offset + 4 <= length; offset += 4) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, data + offset, sizeof pixel);
            count += (pixel & 0xFFFFFF) == colour ? 1 : 0;
        }
        return count;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

struct StartTimes {
    double mapped = 0;
    double drawn = 0;
};

// The settings that name the stand-in's services, taken out of the environment while it lives: the program
// then configures nothing and starts its own local service.
class NoServiceSettings {
public:
    NoServiceSettings() {
        for (const char* name : kNames) {
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    ~NoServiceSettings() {
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    NoServiceSettings(const NoServiceSettings&) = delete;
    NoServiceSettings& operator=(const NoServiceSettings&) = delete;

private:
    static constexpr const char* kNames[] = {
        "KESTRANE_CDS_HOST",          "KESTRANE_CDS_CA_FILE",          "KESTRANE_CDS_PIN",
        "KESTRANE_CDS_API_KEY",       "KESTRANE_CDS_PARTNER_USER_ID",  "KSTR_CDSA_DOWNLOAD_PATH",
        "KESTRANE_ACCOUNT_BASE_URL",  "KESTRANE_ACCOUNT_CA_FILE",      "KESTRANE_ACCOUNT_PIN",
        "KESTRANE_ACCOUNT_CLIENT_ID", "KESTRANE_ACCOUNT_CLIENT_SECRET_FILE"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The package `make package` built last, if there is one.
std::optional<std::filesystem::path> builtPackage() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sourceTree() / "build-package", error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("kestrane_") && name.ends_with(".deb"))
            return entry.path();
    }
    return std::nullopt;
}

// Kestrane's folder with the agents, the sound server, the content service and a display of its own; the
// program inherits this process's environment. With a package, its program and agents instead, unpacked.
class ProgramOnADisplay {
public:
    explicit ProgramOnADisplay(const std::optional<std::filesystem::path>& package = std::nullopt)
        : program_(folder_.program()), kit_(agents_.kit) {
        if (package) {
            const auto root = home() / "root";
            std::filesystem::create_directories(root);
            if (testing::ChildProcess::run({"dpkg-deb", "-x", package->string(), root.string()}) != 0)
                throw std::runtime_error("cannot unpack " + package->string());
            program_ = root / "usr" / "bin" / "kestrane";
            kit_ = root / "usr" / "lib" / "kestrane" / "kit";
            // Where the package's share folder is the system's, the program runs as installed.
            ::setenv("XDG_DATA_DIRS", (root / "usr" / "share").c_str(), 1);
        }
        ::setenv("KESTRANE_BROKER_PUB_ADDRESS", agents_.addresses.publish.c_str(), 1);
        ::setenv("KESTRANE_BROKER_SUB_ADDRESS", agents_.addresses.subscribe.c_str(), 1);
        ::setenv("DISPLAY", display_.name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // As on the windows tests' display: the web engine draws in software and no GL driver is loaded.
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
        ::setenv("QT_QUICK_BACKEND", "software", 1);
        // Chromium's sandbox refuses to run as root.
        if (::geteuid() == 0)
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        // No session bus; the system bus, where the program hears the login manager, is a private one.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home() / "no-bus").string()).c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address().c_str(), 1);
        standIn_ = std::make_unique<benchmarks::ContentStandIn>(home());
    }

    // One start to the window shown and the page drawn, and the program's end with its agents'. With
    // `ownService`, nothing names a service: the program starts its built-in local service.
    std::optional<StartTimes> startOnce(bool ownService = false) {
        watch_.forgetPast();
        std::optional<NoServiceSettings> unconfigured;
        if (ownService)
            unconfigured.emplace();
        const auto start = Clock::now();
        std::optional<StartTimes> times;
        {
            testing::ChildProcess program({program_.string()}, home() / "kestrane.log");
            const auto mapped = watch_.nextMapped(kWindowWidth, kWindowHeight, start + kBound);
            if (mapped && testing::eventually(
                              [&] {
                                  return watch_.pixelsOfColour(*mapped, kWindowWidth, kWindowHeight, kPanelColour) >
                                         kDrawnPanelPixels;
                              },
                              kBound)) {
                times = StartTimes{std::chrono::duration<double>(mapped->at - start).count(),
                                   std::chrono::duration<double>(Clock::now() - start).count()};
            }
            program.stop(SIGTERM, 60s);
        }
        for (const auto& agent : {kit_ / "KestraneAudioAgent", kit_ / "KestraneCDSAgent", kit_ / "kestrane-local-service"})
            testing::eventually([&] { return findAgentProcesses(agent).empty(); }, 30s);
        return times;
    }

    std::string diagnostics() const { return testing::readText(home() / "kestrane.log").substr(0, 4000); }

private:
    const std::filesystem::path& home() const { return agents_.folder.path(); }

    kittest::RealAgents agents_;
    desktoptest::ProgramFolder folder_{agents_.folder.path(), agents_.folder.path()};
    testing::VirtualDisplay display_;
    testing::PrivateSessionBus systemBus_{agents_.folder.path()};
    std::unique_ptr<benchmarks::ContentStandIn> standIn_;
    DisplayWatch watch_{display_.name()};
    std::filesystem::path program_;
    std::filesystem::path kit_;
};

void measureStarts(benchmark::State& state, ProgramOnADisplay& program) {
    if (!program.startOnce()) {
        state.SkipWithError(("the main window did not come up: " + program.diagnostics()).c_str());
        return;
    }
    std::vector<double> mapped;
    std::vector<double> drawn;
    for (auto _ : state) {
        const auto times = program.startOnce();
        if (!times) {
            state.SkipWithError(("the main window did not come up: " + program.diagnostics()).c_str());
            return;
        }
        mapped.push_back(times->mapped);
        drawn.push_back(times->drawn);
        state.SetIterationTime(times->mapped);
    }
    benchmarks::reportSpread(state, "mapped", mapped);
    benchmarks::reportSpread(state, "page_drawn", drawn);
}
void BM_StartToMainWindowShown(benchmark::State& state) {
    ProgramOnADisplay program;
    measureStarts(state, program);
}
BENCHMARK(BM_StartToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kStarts);

void BM_InstalledStartToMainWindowShown(benchmark::State& state) {
    const auto package = builtPackage();
    if (!package) {
        state.SkipWithError("no package in build-package: run make package");
        return;
    }
    ProgramOnADisplay program(package);
    measureStarts(state, program);
}
BENCHMARK(BM_InstalledStartToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kStarts);

// The installed program with nothing configured, which starts its local service before its window, against
// itself with the stand-in started beforehand: each iteration one start of each, in turn.
void BM_InstalledStartWithItsLocalServiceToMainWindowShown(benchmark::State& state) {
    const auto package = builtPackage();
    if (!package) {
        state.SkipWithError("no package in build-package: run make package");
        return;
    }
    ProgramOnADisplay program(package);
    if (!program.startOnce(true) || !program.startOnce(false)) {
        state.SkipWithError(("the main window did not come up: " + program.diagnostics()).c_str());
        return;
    }
    std::vector<double> ownService;
    std::vector<double> standIn;
    for (auto _ : state) {
        const auto own = program.startOnce(true);
        const auto beforehand = program.startOnce(false);
        if (!own || !beforehand) {
            state.SkipWithError(("the main window did not come up: " + program.diagnostics()).c_str());
            return;
        }
        ownService.push_back(own->mapped);
        standIn.push_back(beforehand->mapped);
        state.SetIterationTime(own->mapped);
    }
    benchmarks::reportSpread(state, "mapped_local_service", ownService);
    benchmarks::reportAgainstPeer(state, "mapped_local_service", ownService, "mapped_standin_beforehand", standIn);
}
BENCHMARK(BM_InstalledStartWithItsLocalServiceToMainWindowShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kStarts);

}  // namespace
}  // namespace kestrane
