// The Kestrane program with the real agents and a private sound server ends cleanly whenever SIGTERM comes, as
// a session's end or a service manager sends it: while it starts, as its agents join, once the virtual
// microphone is there, and while its beeps are being played. Clean: status 0, nothing aborted on the way
// out, and no agent left behind.
#include "BusClient.hpp"
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>
#include <vector>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using desktoptest::readText;

class StoppedBySignal : public ::testing::Test {
protected:
    std::string diagnostics() const { return readText(output) + readText(desktop.logFile()) + agents.sound.log(); }
    bool printed(const std::string& text) const { return readText(output).find(text) != std::string::npos; }

    // The agents the program said it started.
    std::vector<pid_t> agentPids() const {
        const std::string text = readText(output);
        std::smatch found;
        if (!std::regex_search(text, found, std::regex(R"(audio agent pid (\d+), content agent pid (\d+))")))
            return {};
        return {static_cast<pid_t>(std::stol(found[1])), static_cast<pid_t>(std::stol(found[2]))};
    }

    // Sends SIGTERM once `moment` has come and checks the program's end.
    void stopWhen(const std::function<bool()>& moment) {
        ASSERT_TRUE(testing::eventually(moment, 180s)) << diagnostics();
        const std::vector<pid_t> agentsStarted = agentPids();
        EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
        EXPECT_EQ(readText(output).find("Assertion"), std::string::npos) << diagnostics();
        for (const pid_t agent : agentsStarted)
            EXPECT_TRUE(testing::eventually([&] { return ::kill(agent, 0) != 0; }, 10s)) << "agent " << agent;
    }

    kittest::RealAgents agents;
    const std::filesystem::path& home = agents.folder.path();
    desktoptest::ProgramFolder desktop{home, home};
    const std::filesystem::path output = home / "desktop.log";
    testing::ChildProcess program{{desktop.program().string()}, output};
};

// The private runtime folder is made first thing, well before the application object and its windows.
TEST_F(StoppedBySignal, WhileItStarts) {
    stopWhen([&] { return std::filesystem::exists(home / "run" / "kestrane"); });
}

TEST_F(StoppedBySignal, WhileItsAgentsStart) {
    stopWhen([&] { return printed("Kestrane is running without windows."); });
}

TEST_F(StoppedBySignal, AsItsAgentsHaveJoined) {
    stopWhen([&] { return printed("Both agents joined the bus"); });
}

TEST_F(StoppedBySignal, OnceTheVirtualMicrophoneIsThere) {
    stopWhen([&] { return printed("The virtual microphone is there;"); });
}

// Each switch the agent reports makes the program open a stream for its beep: the stop comes as one opens.
TEST_F(StoppedBySignal, WhileABeepStarts) {
    ASSERT_TRUE(testing::eventually([&] { return printed("The virtual microphone is there;"); }, 180s))
        << diagnostics();
    const auto runtime = home / "run" / "kestrane";
    tools::BusClient switches({"ipc://" + (runtime / "bus-pub").string(), "ipc://" + (runtime / "bus-sub").string()},
                              30s);
    bool on = false;
    const auto switched = [&] {
        on = !on;
        const auto reply = switches.request("enableVoiceChanger", {{"enabled", on}}, {}, 20s);
        return reply && !reply->payload.contains("error");
    };
    for (int beep = 0; beep < 3; ++beep)
        ASSERT_TRUE(switched()) << diagnostics();
    stopWhen(switched);
}

}  // namespace
}  // namespace kestrane
