// The Kestrane program with its real agents on a desktop of the test's own (a virtual display with the
// openbox window manager and, where the case wants one, the trayer system tray): the user's "start in the
// system tray" choice, the tray icon, the window's close button, and a second start that brings the window to
// the front. Checked where the user sees it: on the screen.
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <array>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using desktoptest::readText;

// What a command prints, for the display's tools (xdotool, xprop, xwininfo).
std::string outputOf(const std::string& command) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
    if (!pipe)
        return text;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr)
        text += buffer.data();
    return text;
}

// The colour of the page's title bar and voice column, as the windows test counts it.
int pagePanelPixelsOnScreen() {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int count = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            count += screen.pixelColor(x, y) == QColor(0x21, 0x23, 0x2a) ? 1 : 0;
    return count;
}
bool windowShown() { return pagePanelPixelsOnScreen() > 100'000; }
bool windowGone() { return pagePanelPixelsOnScreen() == 0; }

// The visible top-level windows of a process, as the window manager lists them.
std::vector<std::string> visibleWindowsOf(pid_t pid) {
    std::vector<std::string> ids;
    std::istringstream lines(outputOf("xdotool search --onlyvisible --pid " + std::to_string(pid)));
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

class ProgramOnADesktop : public ::testing::Test {
protected:
    void SetUp() override {
        display = std::getenv("DISPLAY");
        desktop = std::make_unique<desktoptest::ProgramFolder>(home(), home());
        ::setenv("DISPLAY", display.c_str(), 1);
        // As in the windows test: the web engine's frees, and no D-Bus launcher forked from the threaded program.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:new_delete_type_mismatch=0", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home() / "no-bus").string()).c_str(), 1);
        std::filesystem::create_directories(home() / "KestraneV3");
        std::ofstream(home() / "KestraneV3" / "settings.ini") << "[General]\nstartInSystray=true\n";
        windowManager = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"openbox", "--sm-disable"}, home() / "openbox.log");
        ASSERT_TRUE(testing::eventually(
            [] { return outputOf("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
            30s))
            << readText(home() / "openbox.log");
    }

    void startTray() {
        tray = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
                                     "64", "--height", "32", "--SetDockType", "true"},
            home() / "trayer.log");
        ASSERT_TRUE(testing::eventually([] { return !outputOf("xdotool search --class trayer").empty(); }, 30s))
            << readText(home() / "trayer.log");
    }

    void startProgram() {
        program = std::make_unique<testing::ChildProcess>(std::vector<std::string>{desktop->program().string()},
                                                          home() / "desktop.log");
        ASSERT_TRUE(testing::eventually([&] { return desktop->logged("The front end has loaded"); }, 180s))
            << diagnostics();
    }

    // The tray icon: the program's small window that the tray embeds, by its place on the screen.
    std::pair<int, int> trayIconCentre() {
        std::pair<int, int> centre{-1, -1};
        testing::eventually(
            [&] {
                std::istringstream tree(outputOf("xwininfo -root -tree"));
                for (std::string line; std::getline(tree, line);) {
                    // "0x... "name": ("Kestrane" "...")  WxH+x+y  +X+Y", X and Y on the screen.
                    int width = 0, height = 0, x = 0, y = 0, screenX = 0, screenY = 0;
                    const auto geometry = line.rfind(')');
                    if (line.find("(\"Kestrane\"") == std::string::npos || geometry == std::string::npos ||
                        std::sscanf(line.c_str() + geometry + 1, " %dx%d+%d+%d +%d+%d", &width, &height, &x, &y,
                                    &screenX, &screenY) != 6 || width < 8 || width > 64 || height > 64)
                        continue;
                    centre = {screenX + width / 2, screenY + height / 2};
                    return true;
                }
                return false;
            },
            30s);
        return centre;
    }

    void doubleClickTrayIcon() {
        const auto [x, y] = trayIconCentre();
        ASSERT_GE(x, 0) << "no icon in the tray\n" << diagnostics();
        outputOf("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat 2 --delay 80 1");
    }

    // The main window: the program's widest visible window (the splash is smaller), as id and geometry.
    struct Geometry {
        std::string id;
        int x = 0, y = 0, width = 0;
    };
    Geometry mainWindow() {
        Geometry widest;
        for (const std::string& id : visibleWindowsOf(program->pid())) {
            Geometry window{id};
            std::istringstream geometry(outputOf("xdotool getwindowgeometry --shell " + id));
            for (std::string line; std::getline(geometry, line);) {
                std::sscanf(line.c_str(), "X=%d", &window.x);
                std::sscanf(line.c_str(), "Y=%d", &window.y);
                std::sscanf(line.c_str(), "WIDTH=%d", &window.width);
            }
            if (window.width > widest.width)
                widest = window;
        }
        return widest;
    }

    // The page's close button: 22 pixels from the window's right edge, 18 from its top.
    void pressTheWindowsCloseButton() {
        const Geometry window = mainWindow();
        ASSERT_GT(window.width, 600) << diagnostics();
        outputOf("xdotool mousemove " + std::to_string(window.x + window.width - 22) + " " +
                 std::to_string(window.y + 18) + " click 1");
    }

    void secondStartBringsTheWindow() {
        EXPECT_EQ(desktop->run({}, home() / "second.log"), 0) << readText(home() / "second.log");
        EXPECT_TRUE(testing::eventually(windowShown, 30s)) << "a second start did not bring the window\n"
                                                           << diagnostics();
    }

    std::string diagnostics() const {
        return readText(home() / "desktop.log") + readText(desktop->logFile()) + outputOf("xwininfo -root -tree");
    }
    const std::filesystem::path& home() const { return agents.folder.path(); }

    void TearDown() override {
        if (program)
            EXPECT_EQ(program->stop(SIGTERM, 60s), 0) << diagnostics();
        tray.reset();
        windowManager.reset();
    }

    std::string display;
    kittest::RealAgents agents;
    std::unique_ptr<desktoptest::ProgramFolder> desktop;
    std::unique_ptr<testing::ChildProcess> windowManager;
    std::unique_ptr<testing::ChildProcess> tray;
    std::unique_ptr<testing::ChildProcess> program;
};

TEST_F(ProgramOnADesktop, StartsInTheTrayWhoseIconAndASecondStartBringTheWindow) {
    startTray();
    startProgram();
    EXPECT_TRUE(desktop->logged("Kestrane starts in the system tray"));
    EXPECT_TRUE(windowGone()) << "the window showed though the user chose to start in the tray";

    // Hidden: a double click on the icon shows the window, another hides it.
    doubleClickTrayIcon();
    ASSERT_TRUE(testing::eventually(windowShown, 30s)) << diagnostics();
    doubleClickTrayIcon();
    ASSERT_TRUE(testing::eventually(windowGone, 30s)) << diagnostics();

    // Hidden: a second start without a link brings the window to the front.
    secondStartBringsTheWindow();

    // With a tray, the close button hides the window; the icon brings it back.
    pressTheWindowsCloseButton();
    ASSERT_TRUE(testing::eventually(windowGone, 30s)) << diagnostics();
    doubleClickTrayIcon();
    EXPECT_TRUE(testing::eventually(windowShown, 30s)) << diagnostics();
}

TEST_F(ProgramOnADesktop, WithoutATrayShowsTheWindowAtStartMinimisesItOnCloseAndAStartAgainShowsIt) {
    startProgram();
    EXPECT_TRUE(desktop->logged("this desktop has no tray to bring the window back from: the window shows"));
    ASSERT_TRUE(testing::eventually(windowShown, 60s)) << diagnostics();

    // The close button cannot hide what nothing could bring back: the window goes to the task bar.
    const Geometry closed = mainWindow();
    pressTheWindowsCloseButton();
    ASSERT_TRUE(testing::eventually(windowGone, 30s)) << diagnostics();
    EXPECT_NE(outputOf("xprop -id " + closed.id + " WM_STATE").find("Iconic"), std::string::npos)
        << "minimised, not hidden";
    secondStartBringsTheWindow();
}

}  // namespace
}  // namespace kestrane
