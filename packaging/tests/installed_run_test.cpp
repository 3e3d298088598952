// The installed program run from the unpacked package as users start it (`make run`'s script, headless, with
// nothing configured: the program starts the package's built-in local service), by this user on a sound server
// of the test's own and by a second user on theirs.
#include "BusTestSupport.hpp"
#include "DesktopSoundServer.hpp"
#include "PackageFiles.hpp"
#include "VirtualMicrophoneTone.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/TextFile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kestrane::packaging {
namespace {

// The example voice "higher" lifts the pitch by this ratio.
constexpr double kHigherRatio = 1.4;
// A user id no account has: the second user.
constexpr uid_t kSecondUser = 64'123;

// Every path below `root`, with its size: what a run may not change in the installation.
std::map<std::string, std::uintmax_t> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::error_code error;
        files[entry.path().string()] = entry.is_regular_file(error) ? entry.file_size(error) : 0;
    }
    return files;
}

// Debian's own Python, which has Debian's websockets module.
std::string controlApiGreeting(int port, const std::filesystem::path& folder) {
    return outputOf({"/usr/bin/python3", "-c",
                     "import asyncio, sys, websockets\n"
                     "async def greeting():\n"
                     "    async with websockets.connect(sys.argv[1]) as socket:\n"
                     "        print(await asyncio.wait_for(socket.recv(), 5))\n"
                     "asyncio.run(greeting())\n",
                     "ws://127.0.0.1:" + std::to_string(port) + "/v1"},
                    folder);
}

// The id the banner lists for the local service's voice of that name ("voice <id> <name>").
std::optional<std::string> listedVoice(const std::string& banner, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(banner, found, std::regex("voice (\\S+) " + name + "\n")))
        return std::nullopt;
    return found[1];
}

// One user's home, settings (with a control API port of their own) and private runtime folder, owned by them.
struct UserFolders {
    UserFolders(const std::filesystem::path& home, uid_t user) : home(home), controlPort(bustest::freeTcpPort()) {
        std::filesystem::create_directories(home / "run");
        std::filesystem::create_directories(home / ".config" / "KestraneV3");
        std::ofstream(home / ".config" / "KestraneV3" / "settings.ini") << "[ControlApi]\nport=" << controlPort << "\n";
        ::chmod(home.c_str(), 0755);
        ::chmod((home / "run").c_str(), 0700);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            ::lchown(entry.path().c_str(), user, user);
        ::lchown(home.c_str(), user, user);
    }

    // The run's environment points every folder of the user's here (set for the programs this process starts).
    void enter() const {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            ::unsetenv(name);
    }

    std::filesystem::path home;
    int controlPort;
};

// `make run`'s script running the unpacked package's program on the bus `addresses`, as `asUser` (a command
// prefix) when given; it inherits the environment set here.
std::vector<std::string> installedRunCommand(const std::filesystem::path& root, const bustest::BusAddresses& addresses,
                                             const std::vector<std::string>& asUser) {
    ::setenv("KESTRANE_PROGRAM", (root / "usr" / "bin" / "kestrane").c_str(), 1);
    // The package's share folder is the system's: the program knows itself installed.
    ::setenv("XDG_DATA_DIRS", (root / "usr" / "share").c_str(), 1);
    // A build tree's program would register itself as the kestrane: handler with this.
    ::setenv("KESTRANE_DESKTOP_ENTRIES", "1", 1);
    ::setenv("KESTRANE_BROKER_PUB_ADDRESS", addresses.publish.c_str(), 1);
    ::setenv("KESTRANE_BROKER_SUB_ADDRESS", addresses.subscribe.c_str(), 1);
    for (const char* name :
         {"KESTRANE_CDS_HOST", "KSTR_CDSA_DOWNLOAD_PATH", "KESTRANE_ACCOUNT_BASE_URL", "DISPLAY", "WAYLAND_DISPLAY"})
        ::unsetenv(name);
    std::vector<std::string> command = asUser;
    command.insert(command.end(), {"bash", (sourceTree() / "scripts" / "run-agent").string(), buildTree().string()});
    return command;
}

// The script's run: its banner, once the virtual microphone is there.
class InstalledRun {
public:
    InstalledRun(const std::filesystem::path& root, const std::filesystem::path& folder,
                 const std::vector<std::string>& asUser = {})
        : log_(folder / "run.log"),
          addresses_(bustest::BusAddresses::onFreePorts()),
          script_(installedRunCommand(root, addresses_, asUser), log_) {}

    bool started() const {
        return testing::eventually([&] { return readText(log_).find("Press Ctrl-C to stop.") != std::string::npos; },
                                   180s);
    }
    std::string banner() const { return readText(log_); }
    testing::ChildProcess& script() { return script_; }

    // The local service's voice of that name selected on the bus, as the README shows it.
    bool selectVoice(const std::string& name, const std::filesystem::path& folder) const {
        const auto id = listedVoice(banner(), name);
        if (!id)
            return false;
        const std::vector<std::string> select{(buildTree() / "tools/bus-client/kestrane-bus").string(),
                                              "--pub",
                                              addresses_.publish,
                                              "--sub",
                                              addresses_.subscribe,
                                              "--timeout",
                                              "20000",
                                              "selectVoice",
                                              *id};
        // The content agent joins the bus a moment after the audio agent.
        return testing::eventually(
            [&] {
                if (testing::ChildProcess::run(select, folder / "select.log") == 0)
                    return true;
                std::this_thread::sleep_for(500ms);
                return false;
            },
            60s);
    }

private:
    std::filesystem::path log_;
    bustest::BusAddresses addresses_;
    testing::ChildProcess script_;
};

TEST(Package, TheUnpackedProgramStreamsThroughAVoiceAnswersControllersAndSigtermLeavesNothingBehind) {
    ScratchFolder folder;
    const auto root = unpacked(folder.path());
    audioagent::testrig::DesktopSoundServer server;
    const UserFolders user(folder.path() / "home", ::geteuid());
    user.enter();
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const auto installed = filesBelow(root);
    InstalledRun run(root, folder.path());
    ASSERT_TRUE(run.started()) << run.banner();
    EXPECT_THAT(programsRunningFrom(root),
                ::testing::IsSupersetOf({HasSubstr("/usr/lib/kestrane/Kestrane"),
                                         HasSubstr("/usr/lib/kestrane/kit/KestraneAudioAgent"),
                                         HasSubstr("/usr/lib/kestrane/kit/KestraneCDSAgent")}));

    EXPECT_TRUE(server.toneHeardWithin(60s)) << run.banner();
    ASSERT_TRUE(run.selectVoice("higher", folder.path())) << readText(folder.path() / "select.log");
    EXPECT_TRUE(server.toneHeardWithin(30s, audioagent::testrig::kTestToneHz * kHigherRatio)) << run.banner();
    std::string greeting;
    EXPECT_TRUE(testing::eventually(
        [&] {
            return (greeting = controlApiGreeting(user.controlPort, folder.path())).find("Pending authentication") !=
                   std::string::npos;
        },
        60s))
        << greeting;
    // The package keeps the kestrane: handler: the installed program writes no entry of its own.
    EXPECT_FALSE(std::filesystem::exists(user.home / ".local/share/applications/kestrane.desktop"));
    EXPECT_FALSE(std::filesystem::exists(user.home / ".local/share/icons/hicolor/256x256/apps/kestrane.png"));

    EXPECT_EQ(run.script().stop(SIGTERM, 60s), 0) << run.banner();
    EXPECT_THAT(programsRunningFrom(root), IsEmpty());
    std::string devices;
    for (const char* kind : {"sinks", "sources"})
        devices += outputOf({"pactl", "list", "short", kind}, folder.path());
    EXPECT_THAT(devices, Not(HasSubstr("kestrane_virtual_microphone"))) << devices;
    EXPECT_EQ(filesBelow(root), installed) << "the run wrote into the installation";
}

// What of the checkout the second user cannot reach: the script comes from there, and a checkout in a private
// folder (a fresh clone under a 0700 temporary folder or a home) is closed to any other user.
std::vector<std::string> closedToSecondUser() {
    const std::string id = std::to_string(kSecondUser);
    std::vector<std::string> closed;
    for (const auto& [test, path] : {std::pair{"-r", sourceTree() / "scripts" / "run-agent"}}) {
        if (testing::ChildProcess::run(
                {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "test", test, path.string()}) != 0)
            closed.push_back(path.string());
    }
    return closed;
}

TEST(Package, ASecondUserRunsTheProgramWithTheirOwnSettingsAndRuntimeFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a program as another user";
    ASSERT_EQ(::getpwuid(kSecondUser), nullptr) << "the test's second user id belongs to an account";
    if (const auto closed = closedToSecondUser(); !closed.empty())
        GTEST_SKIP() << "another user cannot reach " << closed.front()
                     << ": clone the repository where other users can read it to run this test";
    ScratchFolder folder;
    const auto root = unpacked(folder.path());
    const UserFolders user(folder.path() / "second", kSecondUser);
    user.enter();
    // That user's own private sound server, which the script starts as them.
    ::setenv("KESTRANE_PRIVATE_SOUND_SERVER", "1", 1);
    ::unsetenv("PULSE_SERVER");
    const std::string id = std::to_string(kSecondUser);
    InstalledRun run(root, folder.path(),
                     {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--reset-env", "env",
                      "HOME=" + user.home.string(), "XDG_RUNTIME_DIR=" + (user.home / "run").string(),
                      "PATH=" + std::string(std::getenv("PATH")), "KESTRANE_PRIVATE_SOUND_SERVER=1",
                      "ASAN_OPTIONS=detect_leaks=0", "KESTRANE_PROGRAM=" + (root / "usr/bin/kestrane").string(),
                      "XDG_DATA_DIRS=" + (root / "usr/share").string(), "KESTRANE_DESKTOP_ENTRIES=1"});
    ASSERT_TRUE(run.started()) << run.banner();
    EXPECT_THAT(run.banner(), HasSubstr("ws://127.0.0.1:" + std::to_string(user.controlPort) + "/v1"))
        << "the user's own settings name the control API's port";

    struct stat runtime {};
    ASSERT_EQ(::stat((user.home / "run" / "kestrane").c_str(), &runtime), 0);
    EXPECT_EQ(runtime.st_uid, kSecondUser);
    EXPECT_EQ(runtime.st_mode & 0777, 0700u);
    struct stat log {};
    ASSERT_EQ(::stat((user.home / ".local/share/KestraneV3/logs/kestrane-desktop.log").c_str(), &log), 0);
    EXPECT_EQ(log.st_uid, kSecondUser);

    std::smatch found;
    const auto banner = run.banner();
    ASSERT_TRUE(std::regex_search(banner, found, std::regex("PULSE_SERVER=(unix:\\S+)"))) << banner;
    ::setenv("PULSE_SERVER", found[1].str().c_str(), 1);
    EXPECT_TRUE(audioagent::testrig::toneHeardWithin(folder.path(), audioagent::testrig::kTestToneHz, 60s)) << banner;
    EXPECT_EQ(run.script().stop(SIGINT, 60s), 0) << run.banner();
    EXPECT_THAT(programsRunningFrom(root), IsEmpty());
}

}  // namespace
}  // namespace kestrane::packaging
