// The Kestrane program with its real agents on a desktop of the test's own (a virtual display with the
// openbox window manager and, where the case wants one, the trayer system tray): the user's "start in the
// system tray" choice, the tray icon and its right-click menu, the window's close button, and a second start
// that brings the window to the front. Checked where the user sees it: on the screen.
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>

#include <array>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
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

// The xdotool command that puts the pointer at a place on the screen.
std::string pointerTo(int x, int y) { return "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y); }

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

// A window's place and size on the screen, and whether it is mapped, as xwininfo reports them.
struct Geometry {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool operator==(const Geometry&) const = default;
};
Geometry geometryOf(const std::string& id) {
    Geometry window{id};
    std::istringstream info(outputOf("xwininfo -id " + id));
    for (std::string line; std::getline(info, line);) {
        std::sscanf(line.c_str(), " Absolute upper-left X: %d", &window.x);
        std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &window.y);
        std::sscanf(line.c_str(), " Width: %d", &window.width);
        std::sscanf(line.c_str(), " Height: %d", &window.height);
        window.viewable = window.viewable || line.find("Map State: IsViewable") != std::string::npos;
    }
    return window;
}

// The share of a window's rectangle on the screen painted in the colour Qt's own style fills menus with (the
// program keeps that style).
double menuColouredShare(const Geometry& window) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QColor menuColour = QPalette().color(QPalette::Base);
    int painted = 0;
    for (int y = window.y; y < window.y + window.height; ++y)
        for (int x = window.x; x < window.x + window.width; ++x)
            painted += screen.pixelColor(x, y) == menuColour ? 1 : 0;
    return window.width * window.height > 0 ? double(painted) / (window.width * window.height) : 0;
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

    // The tray icon: the program's small window that the tray embeds, as id and centre on the screen.
    struct TrayIcon {
        std::string id;
        int x = -1, y = -1;
    };
    TrayIcon trayIcon() {
        TrayIcon icon;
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
                    icon = {std::to_string(std::stoul(line.substr(line.find("0x")), nullptr, 16)),
                            screenX + width / 2, screenY + height / 2};
                    return true;
                }
                return false;
            },
            30s);
        return icon;
    }

    void doubleClickTrayIcon() {
        const TrayIcon icon = trayIcon();
        ASSERT_GE(icon.x, 0) << "no icon in the tray\n" << diagnostics();
        outputOf(pointerTo(icon.x, icon.y) + " click --repeat 2 --delay 80 1");
    }

    // The main window: the program's widest visible window (the splash is smaller), as id and geometry.
    Geometry mainWindow() {
        Geometry widest;
        for (const std::string& id : visibleWindowsOf(program->pid()))
            if (const Geometry window = geometryOf(id); window.width > widest.width)
                widest = window;
        return widest;
    }

    // The main window once the window manager lists it mapped at its size, read the same twice in a row: the
    // page's colours on the screen do not say that yet, and a single read taken then can find no window.
    // Empty when none settled within 30 s.
    std::optional<Geometry> settledMainWindow() {
        Geometry last;
        std::optional<Geometry> settled;
        testing::eventually(
            [&] {
                const Geometry now = mainWindow();
                if (now.width > 600 && now == last)
                    settled = now;
                last = now;
                return settled.has_value();
            },
            30s);
        return settled;
    }

    // Right-clicks the icon as a user does and waits for its menu: the program's visible window that is
    // neither the icon nor the main window. Empty when none showed.
    std::optional<Geometry> rightClickTrayIcon() {
        const TrayIcon icon = trayIcon();
        if (icon.x < 0)
            return std::nullopt;
        outputOf(pointerTo(icon.x, icon.y) + " click 3");
        std::optional<Geometry> menu;
        testing::eventually(
            [&] {
                for (const std::string& id : visibleWindowsOf(program->pid()))
                    if (const Geometry window = geometryOf(id); id != icon.id && window.width < 600)
                        menu = window;
                return menu.has_value();
            },
            30s);
        return menu;
    }

    // Opens the menu, closes it with Escape and then by a right-click on the icon, and after each opens it again
    // with a right-click straight away, as a user who changed their mind does. Qt takes such a quick second
    // right-click for the end of a double click.
    std::optional<Geometry> openTrayMenuAgainAndAgain() {
        const TrayIcon icon = trayIcon();
        const std::pair<const char*, std::string> closings[] = {
            {"Escape", "xdotool key Escape"}, {"a right-click on the icon", pointerTo(icon.x, icon.y) + " click 3"}};
        std::optional<Geometry> menu = rightClickTrayIcon();
        for (const auto& [closing, command] : closings) {
            if (!menu) {
                ADD_FAILURE() << "a right-click on the icon opened no menu\n" << diagnostics();
                return menu;
            }
            outputOf(command);
            EXPECT_TRUE(testing::eventually([&] { return !geometryOf(menu->id).viewable; }, 30s))
                << closing << " did not close the menu";
            menu = rightClickTrayIcon();
            EXPECT_TRUE(menu) << "a right-click just after " << closing << " closed the menu opened none";
        }
        return menu;
    }

    // The menu holds the window's entry, a separator and "Exit": the entry fills its top quarter, "Exit" its
    // bottom quarter.
    enum class MenuEntry { Window, Exit };
    void chooseFromTrayMenu(MenuEntry entry) {
        const std::optional<Geometry> menu = openTrayMenuAgainAndAgain();
        ASSERT_TRUE(menu);
        EXPECT_TRUE(testing::eventually([&] { return menuColouredShare(*menu) > 0.5; }, 30s))
            << "the menu's window was not drawn as a menu";
        const int y = menu->y + (entry == MenuEntry::Window ? menu->height / 4 : menu->height * 3 / 4);
        outputOf(pointerTo(menu->x + menu->width / 2, y) + " click 1");
        EXPECT_TRUE(testing::eventually([&] { return !geometryOf(menu->id).viewable; }, 30s))
            << "the menu stayed open after its entry was chosen";
    }

    // The page's close button: 22 pixels from the window's right edge, 18 from its top. The window it was
    // pressed on; empty when no main window settled to press it on.
    std::optional<Geometry> pressTheWindowsCloseButton() {
        const std::optional<Geometry> window = settledMainWindow();
        if (window)
            outputOf(pointerTo(window->x + window->width - 22, window->y + 18) + " click 1");
        return window;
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
        if (program) {
            EXPECT_EQ(program->stop(SIGTERM, 60s), 0) << diagnostics();
        }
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
    ASSERT_TRUE(pressTheWindowsCloseButton()) << "no main window to close\n" << diagnostics();
    ASSERT_TRUE(testing::eventually(windowGone, 30s)) << diagnostics();
    doubleClickTrayIcon();
    EXPECT_TRUE(testing::eventually(windowShown, 30s)) << diagnostics();
}

TEST_F(ProgramOnADesktop, TheIconsMenuOpensOnEachRightClickWithTheWindowHiddenOrShownAndDoesWhatItsEntriesSay) {
    startTray();
    startProgram();
    ASSERT_TRUE(windowGone()) << "the window showed though the user chose to start in the tray";

    // Each time: hidden, the menu's window entry shows the window; shown, it hides it.
    for (int round = 0; round < 3; ++round) {
        chooseFromTrayMenu(MenuEntry::Window);
        ASSERT_TRUE(testing::eventually(windowShown, 30s)) << "round " << round << '\n' << diagnostics();
        chooseFromTrayMenu(MenuEntry::Window);
        ASSERT_TRUE(testing::eventually(windowGone, 30s)) << "round " << round << '\n' << diagnostics();
    }

    // "Exit" ends the program as a quit does.
    chooseFromTrayMenu(MenuEntry::Exit);
    EXPECT_EQ(program->waitFor(60s), 0) << diagnostics();
}

TEST_F(ProgramOnADesktop, WithoutATrayShowsTheWindowAtStartMinimisesItOnCloseAndAStartAgainShowsIt) {
    startProgram();
    EXPECT_TRUE(desktop->logged("this desktop has no tray to bring the window back from: the window shows"));
    ASSERT_TRUE(testing::eventually(windowShown, 60s)) << diagnostics();
    // The window manager's title bar and task bar show the program's own name.
    const std::optional<Geometry> shown = settledMainWindow();
    ASSERT_TRUE(shown) << diagnostics();
    EXPECT_EQ(outputOf("xprop -id " + shown->id + " _NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"Kestrane\"\n");

    // The close button cannot hide what nothing could bring back: the window goes to the task bar.
    const std::optional<Geometry> closed = pressTheWindowsCloseButton();
    ASSERT_TRUE(closed) << "no main window to close\n" << diagnostics();
    ASSERT_TRUE(testing::eventually(windowGone, 30s)) << diagnostics();
    EXPECT_NE(outputOf("xprop -id " + closed->id + " WM_STATE").find("Iconic"), std::string::npos)
        << "minimised, not hidden";
    secondStartBringsTheWindow();
}

}  // namespace
}  // namespace kestrane
