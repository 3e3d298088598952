// The Kestrane program on a display (a private virtual one): its splash covers the start, and its kestrane:
// link entries are written in the user's folders (the test's own here) at start and taken away at exit only
// when a system-wide installation handles the links; with the real agents its main window shows the front end.
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/PrivateSessionBus.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/TextFile.hpp"
#include "kestrane/testing/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <csignal>
#include <fstream>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using testing::readText;

// Pixels of one colour anywhere on the screen.
int pixelsOnScreen(QColor colour) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int count = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            count += screen.pixelColor(x, y) == colour ? 1 : 0;
    return count;
}

// The splash picture's glyph colour.
int splashPixelsOnScreen() { return pixelsOnScreen(QColor(0x00, 0xFF, 0xF6)); }

// The colour of the page's title bar and voice column.
int pagePanelPixelsOnScreen() { return pixelsOnScreen(QColor(0x21, 0x23, 0x2a)); }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The login manager on the test's own bus: it owns the manager's name and sends its sleep notices.
struct FakeLoginManager {
    explicit FakeLoginManager(const std::string& address)
        : connection(QDBusConnection::connectToBus(QString::fromStdString(address), "fake-login1")) {
        if (!connection.interface()->registerService("org.freedesktop.login1").isValid())
            throw std::runtime_error("the fake login manager could not own its name");
    }
    ~FakeLoginManager() { QDBusConnection::disconnectFromBus("fake-login1"); }

    bool prepareForSleep(bool sleeping) {
        QDBusMessage notice = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                         "PrepareForSleep");
        notice << sleeping;
        return connection.send(notice) && connection.interface()->isServiceRegistered("org.freedesktop.DBus").isValid();
    }

    QDBusConnection connection;
};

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
        desktoptest::configureAnUnansweredContentService();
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

    // The program's sound server, never the user's.
    testing::PrivatePulseAudio pulse;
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

TEST(ProgramWithAgentsOnADisplay, ShowsItsMainWindowWithThePageOnceTheFrontEndHasLoadedAndAgainAfterAWake) {
    const std::string display = std::getenv("DISPLAY");
    kittest::RealAgents agents;
    const auto& home = agents.folder.path();
    desktoptest::ProgramFolder desktop(home, home);
    ::setenv("DISPLAY", display.c_str(), 1);
    // Qt's web engine frees some of its objects through a base of another size, which AddressSanitizer would
    // stop at; and without a session bus no D-Bus launcher is forked from the threaded program.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:new_delete_type_mismatch=0", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
    // The system bus, where the program hears the login manager, is the test's own.
    testing::PrivateSessionBus systemBus(home);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address().c_str(), 1);
    FakeLoginManager login(systemBus.address());
    const auto output = home / "desktop.log";
    testing::ChildProcess program({desktop.program().string()}, output);
    const auto diagnostics = [&] { return readText(output) + readText(desktop.logFile()) + agents.sound.log(); };

    // The title bar (725 x 35) and the voice column (220 wide) of the page in the 725 x 816 window.
    EXPECT_TRUE(testing::eventually([] { return pagePanelPixelsOnScreen() > 100'000; }, 180s)) << diagnostics();
    ASSERT_TRUE(testing::eventually([&] { return desktop.logged("The front end has loaded"); }, 30s))
        << diagnostics();
    const std::string log = readText(desktop.logFile());
    EXPECT_LT(log.find("The virtual microphone is there: the front end may load"),
              log.find("The front end has loaded"));

    // After the wake the page is built anew and the window shows it again.
    ASSERT_TRUE(login.prepareForSleep(true));
    ASSERT_TRUE(testing::eventually([&] { return desktop.logged("The system is about to sleep!"); }, 30s))
        << diagnostics();
    ASSERT_TRUE(login.prepareForSleep(false));
    ASSERT_TRUE(testing::eventually(
        [&] { return occurrences(readText(desktop.logFile()), "The front end has loaded") == 2; }, 120s))
        << diagnostics();
    EXPECT_TRUE(desktop.logged("The system is waking!"));
    EXPECT_TRUE(testing::eventually([] { return pagePanelPixelsOnScreen() > 100'000; }, 60s)) << diagnostics();
    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
    EXPECT_EQ(pagePanelPixelsOnScreen(), 0) << "the window went with the program";
}

}  // namespace
}  // namespace kestrane
