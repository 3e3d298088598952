// The Kestrane program on a display (a private virtual one): its splash covers the start, and its kestrane:
// link entries are written in the user's folders (the test's own here) at start and taken away at exit only
// when a system-wide installation handles the links.
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/TextFile.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <csignal>
#include <fstream>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using testing::readText;

// Pixels of the splash picture's glyph colour anywhere on the screen.
int splashPixelsOnScreen() {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int count = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            count += screen.pixelColor(x, y) == QColor(0x00, 0xFF, 0xF6) ? 1 : 0;
    return count;
}

class ProgramOnADisplay : public ::testing::Test {
protected:
    ProgramOnADisplay() {
        std::filesystem::create_directories(folder.path() / "bin" / "kit");
        std::filesystem::copy_file(KESTRANE_DESKTOP_PROGRAM, program);
        std::filesystem::create_directories(folder.path() / "run");
        std::filesystem::permissions(folder.path() / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (folder.path() / "run").c_str(), 1);
        ::setenv("HOME", folder.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (folder.path() / "system").c_str(), 1);
        for (const char* name : {"KESTRANE_BROKER_PUB_ADDRESS", "KESTRANE_BROKER_SUB_ADDRESS"})
            ::unsetenv(name);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }

    std::filesystem::path handler() const { return folder.path() / "data" / "applications" / "kestrane.desktop"; }
    std::filesystem::path icon() const {
        return folder.path() / "data" / "icons" / "hicolor" / "256x256" / "apps" / "kestrane.png";
    }
    std::string association() const { return readText(folder.path() / "config" / "mimeapps.list"); }

    // Starts the program, waits for its splash on the screen, and ends it as Ctrl-C would.
    void runUntilTheSplashShows() {
        testing::ChildProcess running({program.string()}, folder.path() / "output.log");
        EXPECT_TRUE(testing::eventually([] { return splashPixelsOnScreen() > 500; }, 60s))
            << readText(folder.path() / "output.log");
        EXPECT_TRUE(std::filesystem::exists(handler()));
        EXPECT_EQ(running.stop(SIGTERM, 30s), 0) << readText(folder.path() / "output.log");
    }

    ScratchFolder folder;
    std::filesystem::path program = folder.path() / "bin" / "Kestrane";
};

TEST_F(ProgramOnADisplay, ShowsItsSplashAndLeavesItsLinkEntriesForTheNextLink) {
    runUntilTheSplashShows();
    EXPECT_EQ(splashPixelsOnScreen(), 0) << "the window went with the program";
    EXPECT_NE(readText(handler()).find("Exec=\"" + program.string() + "\" %u\n"), std::string::npos)
        << readText(handler());
    EXPECT_NE(association().find("x-scheme-handler/kestrane=kestrane.desktop;"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(icon()));
}

TEST_F(ProgramOnADisplay, TakesItsLinkEntriesAwayAtExitWhenInstalledForEveryone) {
    std::filesystem::create_directories(folder.path() / "system" / "applications");
    std::ofstream(folder.path() / "system" / "applications" / "kestrane.desktop") << "[Desktop Entry]\n";
    runUntilTheSplashShows();
    EXPECT_FALSE(std::filesystem::exists(handler()));
    EXPECT_FALSE(std::filesystem::exists(icon()));
    EXPECT_EQ(association(), "");
}

}  // namespace
}  // namespace kestrane
