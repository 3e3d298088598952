// The Kestrane program with nothing configured, as a user who has just installed it starts it (headless here,
// with the real agents and a private sound server): it starts its built-in local service, on the loopback
// address only and with its keys for the user alone, signs in there and has the control API switched on. The
// service lives exactly as long as the program: a second start hands over and starts none, SIGTERM and a
// crash of the program leave none running. A configured service replaces it; a missing one is named.
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "kestrane/services/kit/StaleAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using desktoptest::readText;

constexpr const char* kServiceLine = "The built-in local service serves the example voices and sounds at https://127.0.0.1:";

// The local addresses ("0100007F:1F90", as /proc/net/tcp writes them) of the TCP sockets the process listens on.
std::vector<std::string> listeningAddressesOf(pid_t pid) {
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(process / "fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[") && target.ends_with("]"))
            sockets.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> found;
    for (const char* table : {"tcp", "tcp6"}) {
        std::istringstream lines(readText(process / "net" / table));
        std::string line;
        std::getline(lines, line);  // the column names
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, user, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> user >> timeout >> inode;
            if (state == "0A" && sockets.contains(inode))
                found.push_back(local);
        }
    }
    return found;
}

bool isLoopback(const std::string& address) {
    return address.starts_with("0100007F:") || address.starts_with("00000000000000000000000001000000:");
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class ProgramWithItsLocalService : public ::testing::Test {
protected:
    ProgramWithItsLocalService() {
        testing::linkProgram(KESTRANE_LOCAL_SERVICE_PROGRAM, agents.kit / "kestrane-local-service");
        // Nothing configured: no content service and no account service.
        for (const char* name : {"KESTRANE_CDS_HOST", "KESTRANE_CDS_PIN", "KESTRANE_CDS_API_KEY",
                                 "KESTRANE_CDS_PARTNER_USER_ID", "KSTR_CDSA_DOWNLOAD_PATH", "KESTRANE_ACCOUNT_BASE_URL"})
            ::unsetenv(name);
    }

    std::string diagnostics() const { return readText(output) + readText(desktop.logFile()) + agents.sound.log(); }
    bool printed(const std::string& text) const { return readText(output).find(text) != std::string::npos; }
    std::vector<pid_t> services() const { return findAgentProcesses(agents.kit / "kestrane-local-service"); }
    std::filesystem::path serviceFolder() const { return home / "run" / "kestrane" / "local-service"; }

    // The agents a run that was killed leaves, for the next start to end: ended here instead.
    void endAgentsLeft() const {
        for (const char* agent : {"KestraneAudioAgent", "KestraneCDSAgent"})
            for (const pid_t pid : findAgentProcesses(agents.kit / agent))
                ::kill(pid, SIGKILL);
    }

    kittest::RealAgents agents;
    const std::filesystem::path& home = agents.folder.path();
    desktoptest::ProgramFolder desktop{home, home};
    const std::filesystem::path output = home / "desktop.log";
};

TEST_F(ProgramWithItsLocalService, StartsItOnLoopbackSignsInAndLetsItGoWithTheProgramAlone) {
    testing::ChildProcess program({desktop.program().string()}, output);
    testing::eventually([&] { return printed("The virtual microphone is there;") || program.poll().has_value(); }, 180s);
    ASSERT_TRUE(printed("The virtual microphone is there;")) << diagnostics();
    EXPECT_TRUE(printed(kServiceLine)) << diagnostics();
    const auto started = services();
    ASSERT_EQ(started.size(), 1u) << diagnostics();
    const pid_t service = started.front();

    const auto listening = listeningAddressesOf(service);
    EXPECT_FALSE(listening.empty());
    for (const auto& address : listening)
        EXPECT_TRUE(isLoopback(address)) << "the local service listens on " << address;

    // Signed in as its user, and its feature flags switch the control API on.
    const auto serviceLog = serviceFolder() / "service.log";
    EXPECT_TRUE(testing::eventually(
        [&] { return readText(serviceLog).find("request GET /v1/accounts/users/") != std::string::npos; }, 60s))
        << readText(serviceLog) << diagnostics();
    EXPECT_TRUE(testing::eventually([&] { return desktop.logged("Enabling control api service"); }, 60s))
        << diagnostics();

    // Its certificates, keys, client secret and log: the user's alone.
    EXPECT_EQ(modeOf(serviceFolder()), 0700u);
    std::set<std::string> privateFiles;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(serviceFolder(), error)) {
        const auto name = entry.path().filename().string();
        if (name == "ca.pem" || name == "server.pem" || name == "server.key" || name == "client-secret" ||
            name == "service.log") {
            privateFiles.insert(name);
            EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        }
    }
    EXPECT_EQ(privateFiles.size(), 5u);

    // A second start hands over to the running program and starts no service of its own.
    EXPECT_EQ(desktop.run({}, home / "again.log"), 0) << readText(home / "again.log");
    EXPECT_EQ(services(), std::vector<pid_t>{service});
    EXPECT_FALSE(readText(home / "again.log").find(kServiceLine) != std::string::npos);

    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
    EXPECT_TRUE(testing::eventually([&] { return services().empty(); }, 10s));
    EXPECT_FALSE(std::filesystem::exists(serviceFolder()));
}

TEST_F(ProgramWithItsLocalService, ACrashOfTheProgramTakesItsServiceAlong) {
    testing::ChildProcess program({desktop.program().string()}, output);
    ASSERT_TRUE(testing::eventually([&] { return printed("Kestrane is running without windows."); }, 180s))
        << diagnostics();
    ASSERT_EQ(services().size(), 1u) << diagnostics();
    ::kill(program.pid(), SIGKILL);
    program.waitFor(30s);
    EXPECT_TRUE(testing::eventually([&] { return services().empty(); }, 10s)) << "the local service outlived the program";
    endAgentsLeft();

    // The next start begins afresh, in a folder made anew.
    testing::ChildProcess again({desktop.program().string()}, home / "again.log");
    EXPECT_TRUE(testing::eventually([&] { return readText(home / "again.log").find(kServiceLine) != std::string::npos; },
                                    180s))
        << readText(home / "again.log");
    EXPECT_EQ(services().size(), 1u);
    EXPECT_EQ(again.stop(SIGTERM, 60s), 0) << readText(home / "again.log");
    EXPECT_TRUE(testing::eventually([&] { return services().empty(); }, 10s));
}

// An installation that has lost the service's program: the program says what is missing and what would do
// instead, and ends before anything else starts.
TEST_F(ProgramWithItsLocalService, WithoutItsProgramSaysWhatIsMissingAndEnds) {
    std::filesystem::remove(agents.kit / "kestrane-local-service");
    EXPECT_EQ(desktop.run({}, output), 1) << readText(output);
    EXPECT_NE(readText(output).find("Kestrane cannot start: its built-in local service"), std::string::npos)
        << readText(output);
    EXPECT_NE(readText(output).find("is missing or cannot run (install Kestrane again, or configure a content service "
                                    "with KESTRANE_CDS_HOST)"),
              std::string::npos)
        << readText(output);
    EXPECT_FALSE(std::filesystem::exists(desktop.logFile())) << "nothing started";
}

TEST_F(ProgramWithItsLocalService, AConfiguredServiceReplacesIt) {
    struct Configured {
        const char* what;
        std::vector<std::pair<const char*, const char*>> settings;
    };
    const Configured cases[] = {
        {"a content service",
         {{"KESTRANE_CDS_HOST", "https://127.0.0.1:9"},
          {"KESTRANE_CDS_PIN", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}}},
        {"an account service", {{"KESTRANE_ACCOUNT_BASE_URL", "https://127.0.0.1:9"}}},
    };
    for (const auto& configured : cases) {
        SCOPED_TRACE(configured.what);
        for (const auto& [name, value] : configured.settings)
            ::setenv(name, value, 1);
        const auto log = home / (std::string(configured.what) + ".log");
        testing::ChildProcess program({desktop.program().string()}, log);
        EXPECT_TRUE(testing::eventually(
            [&] {
                return readText(log).find("Kestrane is running without windows.") != std::string::npos ||
                       program.poll().has_value();
            },
            180s))
            << readText(log);
        EXPECT_EQ(readText(log).find("The built-in local service"), std::string::npos) << readText(log);
        EXPECT_EQ(services(), std::vector<pid_t>{});
        program.stop(SIGTERM, 60s);
        for (const auto& [name, value] : configured.settings)
            ::unsetenv(name);
    }
}

}  // namespace
}  // namespace kestrane
