// `make run`'s own set-up, as a newcomer starts it: the script with a private sound server and the stand-in
// content service, on free bus ports. The agent streams the default source (the server's 220 Hz test
// microphone) into the virtual microphone by itself, a voice the banner lists is selected by its id and the
// devices are chosen as the README shows, and Ctrl-C ends everything the script started.
#include "BusTestSupport.hpp"
#include "VirtualMicrophoneTone.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/VirtualDisplayServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;

constexpr double kTestToneHz = 220.0;
// The example voice "higher" lifts the pitch by this ratio.
constexpr double kHigherRatio = 1.4;

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The private server's address, once the script's banner names it.
std::optional<std::string> announcedServer(const std::filesystem::path& log) {
    const std::string text = readText(log);
    const std::string key = "PULSE_SERVER=";
    const auto start = text.find(key);
    if (start == std::string::npos)
        return std::nullopt;
    const auto end = text.find_first_of(" \n", start + key.size());
    return text.substr(start + key.size(), end - start - key.size());
}

// The id the banner lists for the stand-in's voice or sound of that name ("<kind> <id> <name>").
std::optional<std::string> listed(const std::filesystem::path& log, const std::string& kind, const std::string& name) {
    const std::string text = readText(log);
    const auto line = text.find(" " + name + "\n");
    const auto start = text.rfind(kind + " ", line);
    if (line == std::string::npos || start == std::string::npos)
        return std::nullopt;
    return text.substr(start + kind.size() + 1, line - start - kind.size() - 1);
}

// The lines of the run's output that a user would take for trouble.
std::vector<std::string> troubleLines(const std::filesystem::path& log) {
    std::istringstream text(readText(log));
    std::vector<std::string> found;
    for (std::string line; std::getline(text, line);) {
        // An xrun is the machine's load, not the run's fault: the live path's own tests hold the xruns of a
        // minute to a bare client's.
        if (line.find("Audio stream xruns since the last report") != std::string::npos)
            continue;
        if (line.find("[warning]") != std::string::npos || line.find("[error]") != std::string::npos ||
            line.find("[critical]") != std::string::npos)
            found.push_back(line);
    }
    return found;
}

std::optional<pid_t> parentOf(pid_t pid) {
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after the last ')'.
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream rest(stat.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent))
        return std::nullopt;
    return parent;
}

bool descendsFrom(pid_t pid, pid_t ancestor) {
    for (auto current = parentOf(pid); current && *current > 1; current = parentOf(*current)) {
        if (*current == ancestor)
            return true;
    }
    return false;
}

// The command lines of the processes the script started (and theirs) that contain `text`.
std::vector<std::string> commandLinesWith(pid_t script, const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        pid_t pid = 0;
        const auto name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || !descendsFrom(pid, script))
            continue;
        std::string line = readText(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// The command lines of this user's processes whose environment holds `mark` ("NAME=value"): whatever a run
// started inherits it, whichever process became its parent when the script ended.
std::vector<std::string> processesMarked(const std::string& mark) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        pid_t pid = 0;
        const auto name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid == ::getpid())
            continue;
        std::string environment = readText(entry.path() / "environ");
        environment.push_back('\0');
        if (environment.find(mark + '\0') == std::string::npos)
            continue;
        std::string line = readText(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        found.push_back(std::to_string(pid) + ": " + line);
    }
    return found;
}

void killMarked(const std::string& mark) {
    for (const auto& process : processesMarked(mark))
        ::kill(std::stoi(process), SIGKILL);
}

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        found.push_back(entry.path().filename().string());
    return found;
}

// The script's environment as a newcomer's: free bus ports, never the user's sound server, the programs'
// files in a folder of the test's own (returned) and the control API's port from the settings.
struct RunSetUp {
    bustest::BusAddresses addresses = bustest::BusAddresses::onFreePorts();
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrane-run-test-" + std::to_string(getpid()));
    int controlPort = bustest::freeTcpPort();

    RunSetUp() {
        ::setenv("KESTRANE_BROKER_PUB_ADDRESS", addresses.publish.c_str(), 1);
        ::setenv("KESTRANE_BROKER_SUB_ADDRESS", addresses.subscribe.c_str(), 1);
        // Never the user's sound server, even where one runs.
        ::setenv("KESTRANE_PRIVATE_SOUND_SERVER", "1", 1);
        // Under LeakSanitizer the programs would end with reports about memory the sound libraries keep to
        // process end; the agent's own code is leak-checked in-process by the other agent tests.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::filesystem::create_directories(folder);
        // A runtime folder of the run's own: two runs in one folder are one Kestrane, and the later one would
        // only hand over to the earlier (as a user's second start does) and end.
        std::filesystem::create_directory(folder / "run");
        std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        // The content agent's key and state stay in the test's folder; no content service is configured.
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, folder.c_str(), 1);
        for (const char* name : {"KESTRANE_CDS_HOST", "KSTR_CDSA_DOWNLOAD_PATH", "DISPLAY", "WAYLAND_DISPLAY"})
            ::unsetenv(name);
        std::filesystem::create_directories(folder / "KestraneV3");
        std::ofstream(folder / "KestraneV3" / "settings.ini") << "[ControlApi]\nport=" << controlPort << "\n";
    }
    ~RunSetUp() { std::filesystem::remove_all(folder); }
    RunSetUp(const RunSetUp&) = delete;
    RunSetUp& operator=(const RunSetUp&) = delete;

    std::filesystem::path log() const { return folder / "run.log"; }
};

TEST(RunAgentScript, StreamsTheDefaultSourceAtOnceSelectsAVoiceByIdAndCtrlCEndsEverything) {
    const RunSetUp run;
    const auto& addresses = run.addresses;
    const auto& folder = run.folder;
    const auto log = run.log();
    const int controlPort = run.controlPort;

    testing::ChildProcess script({"bash", (sourceTree() / "scripts/run-agent").string(), buildTree().string()}, log);
    std::optional<std::string> server;
    ASSERT_TRUE(testing::eventually([&] { return (server = announcedServer(log)).has_value(); }, 120s)) << readText(log);
    ASSERT_EQ(server->rfind("unix:", 0), 0u) << *server;
    ::setenv("PULSE_SERVER", server->c_str(), 1);
    // The banner comes once recording programs can open the virtual microphone.
    EXPECT_EQ(testing::ChildProcess::run(
                  {"sh", "-c", "pactl list short sources | grep -qw kestrane_virtual_microphone_source"}),
              0)
        << readText(log);
    EXPECT_NE(readText(log).find("ws://127.0.0.1:" + std::to_string(controlPort) + "/v1 once the feature flags"),
              std::string::npos)
        << readText(log);
    // The run's sign-in code is on no command line, which every local user can read, and the desktop's
    // kestrane:// handler is left as it was.
    EXPECT_EQ(commandLinesWith(script.pid(), "login_token"), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(folder / "applications" / "kestrane.desktop"));

    EXPECT_TRUE(testrig::toneHeardWithin(folder, kTestToneHz, 60s)) << readText(log);

    const auto higher = listed(log, "voice", "higher");
    ASSERT_TRUE(higher) << readText(log);
    const std::vector<std::string> select{(buildTree() / "tools/bus-client/kestrane-bus").string(),
                                          "--pub",
                                          addresses.publish,
                                          "--sub",
                                          addresses.subscribe,
                                          "--timeout",
                                          "20000",
                                          "selectVoice",
                                          *higher};
    // The content agent joins the bus a moment after the audio agent.
    EXPECT_TRUE(testing::eventually(
        [&] {
            if (testing::ChildProcess::run(select, folder / "select.log") == 0)
                return true;
            std::this_thread::sleep_for(500ms);
            return false;
        },
        60s))
        << readText(folder / "select.log");
    EXPECT_TRUE(testrig::toneHeardWithin(folder, kTestToneHz * kHigherRatio, 30s)) << readText(log);
    const auto beep = listed(log, "sound", "Beep");
    ASSERT_TRUE(beep) << readText(log);
    std::vector<std::string> play{select.begin(), select.end() - 2};
    play.insert(play.end(), {"playSound", *beep});
    EXPECT_EQ(testing::ChildProcess::run(play, folder / "play.log"), 0) << readText(folder / "play.log");

    // The README's example of choosing the devices: the microphone, heard on the speakers sink (with hear
    // myself on) as well as in the virtual microphone.
    const std::vector<std::string> stream{(buildTree() / "tools/bus-client/kestrane-bus").string(),
                                          "--pub",
                                          addresses.publish,
                                          "--sub",
                                          addresses.subscribe,
                                          "StartAudioStreaming",
                                          "microphone",
                                          "speakers"};
    EXPECT_EQ(testing::ChildProcess::run(stream, folder / "stream.log"), 0) << readText(folder / "stream.log");
    const std::vector<std::string> hearMyself{(buildTree() / "tools/bus-client/kestrane-bus").string(),
                                              "--pub",
                                              addresses.publish,
                                              "--sub",
                                              addresses.subscribe,
                                              "setHearMyself",
                                              "on"};
    EXPECT_EQ(testing::ChildProcess::run(hearMyself, folder / "hear.log"), 0) << readText(folder / "hear.log");
    EXPECT_TRUE(testrig::toneHeardWithin(folder, kTestToneHz * kHigherRatio, 30s, "speakers.monitor")) << readText(log);
    EXPECT_TRUE(testrig::toneHeardWithin(folder, kTestToneHz * kHigherRatio, 30s)) << readText(log);

    // Ctrl-C reaches the script alone when it runs in the background; the terminal's reaches all.
    const int status = script.stop(SIGINT, 30s);
    EXPECT_EQ(status, 0) << readText(log);
    // A voice change, a sound and the devices chosen: nothing that needs the user's attention.
    EXPECT_EQ(troubleLines(log), std::vector<std::string>{}) << readText(log);
    // The stand-in answers the update check as the service does when nothing newer is out.
    const auto desktopLog = readText(folder / "KestraneV3" / "logs" / "kestrane-desktop.log");
    EXPECT_NE(desktopLog.find("Kestrane app started"), std::string::npos) << desktopLog;
    EXPECT_EQ(desktopLog.find("The update check failed"), std::string::npos) << desktopLog;
    const auto privateFolder = std::filesystem::path(server->substr(5)).parent_path();
    EXPECT_FALSE(std::filesystem::exists(privateFolder))
        << "the private sound server's folder is left: " << privateFolder;
    ::unsetenv("PULSE_SERVER");
}

// A terminal's Ctrl-C goes to its whole foreground process group: the script and whatever it started there.
// Pressed once, or again while the run ends, it ends everything the script started, and the script's folders go.
TEST(RunAgentScript, CtrlCFromTheTerminalOnceOrTwiceLeavesNoProcessAndNoFolder) {
    for (const int presses : {1, 2}) {
        SCOPED_TRACE(std::to_string(presses) + " Ctrl-C");
        const RunSetUp run;
        const auto temporary = run.folder / "tmp";
        std::filesystem::create_directory(temporary);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        const std::string markName = "KESTRANE_RUN_TEST_MARK";
        const std::string markValue = std::to_string(::getpid()) + "-" + std::to_string(presses);
        ::setenv(markName.c_str(), markValue.c_str(), 1);
        const std::string mark = markName + "=" + markValue;
        // setsid: the script leads a process group of its own, as a terminal's foreground command does.
        testing::ChildProcess script(
            {"setsid", "bash", (sourceTree() / "scripts/run-agent").string(), buildTree().string()}, run.log());
        const bool started = testing::eventually(
            [&] { return readText(run.log()).find("Press Ctrl-C to stop.") != std::string::npos; }, 180s);
        EXPECT_TRUE(started) << readText(run.log());
        if (started) {
            ::kill(-script.pid(), SIGINT);
            if (presses == 2) {
                EXPECT_TRUE(testing::eventually(
                    [&] { return readText(run.log()).find("Stopping...") != std::string::npos; }, 30s));
                ::kill(-script.pid(), SIGINT);
            }
            EXPECT_TRUE(script.waitFor(90s)) << "the script did not end:\n" << readText(run.log());
        }
        EXPECT_EQ(processesMarked(mark), std::vector<std::string>{}) << readText(run.log());
        EXPECT_EQ(entriesOf(temporary), std::vector<std::string>{}) << readText(run.log());
        script.stop(SIGKILL);
        killMarked(mark);
        ::unsetenv(markName.c_str());
        ::unsetenv("TMPDIR");
    }
}

// On a desktop the window comes up, and the script waits for the virtual microphone and the control API's
// port as it does without one: the banner comes, and Ctrl-C ends the run without a failure.
TEST(RunAgentScript, OnADesktopTheBannerComesWithTheControlApiAddress) {
    const RunSetUp run;
    const testing::VirtualDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    // Without GLX, Mesa's driver is never loaded; the window draws in software.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    // Qt's web engine frees some of its objects through a base of another size, which AddressSanitizer would
    // stop at; and without a session bus no D-Bus launcher is forked from the threaded program.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:new_delete_type_mismatch=0", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (run.folder / "no-bus").string()).c_str(), 1);

    testing::ChildProcess script({"bash", (sourceTree() / "scripts/run-agent").string(), buildTree().string()},
                                 run.log());
    EXPECT_TRUE(testing::eventually(
        [&] { return readText(run.log()).find("Press Ctrl-C to stop.") != std::string::npos; }, 180s))
        << readText(run.log());
    const std::string text = readText(run.log());
    EXPECT_NE(text.find("ws://127.0.0.1:" + std::to_string(run.controlPort) + "/v1 once the feature flags"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("did not make its virtual microphone"), std::string::npos) << text;
    EXPECT_EQ(script.stop(SIGINT, 60s), 0) << readText(run.log());
    EXPECT_EQ(readText(run.log()).find("AddressSanitizer"), std::string::npos) << readText(run.log());
    ::unsetenv("DISPLAY");
}

// `make run` installs what the programs build and run with, never the browser tests' Node modules or the
// TFLite test peer: into an empty dependency cache it fetches neither.
TEST(RunAgentScript, MakeRunsDependenciesLeaveOutWhatOnlyTheTestsLoad) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const auto defaultCache = cache != nullptr && *cache != '\0' ? std::filesystem::path(cache)
                                                                  : std::filesystem::path(home != nullptr ? home : "/") / ".cache";
    // The build's own ONNX Runtime stays where it is; the rest of the cache is a new, empty folder.
    const char* onnxRuntime = std::getenv("KESTRANE_ONNXRUNTIME_DIR");
    const auto onnxFolder = onnxRuntime != nullptr ? std::filesystem::path(onnxRuntime)
                                                   : defaultCache / "kestrane" / "onnxruntime-0.4.9";
    const auto folder =
        std::filesystem::temp_directory_path() / ("kestrane-run-deps-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto log = folder / "deps.log";
    const int status = testing::ChildProcess::run(
        {"env", "XDG_CACHE_HOME=" + folder.string(), "KESTRANE_ONNXRUNTIME_DIR=" + onnxFolder.string(), "make",
         "--no-print-directory", "-C", sourceTree().string(), "deps"},
        log);
    EXPECT_EQ(status, 0) << readText(log);
    EXPECT_FALSE(std::filesystem::exists(folder / "kestrane")) << readText(log);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrane::audioagent
