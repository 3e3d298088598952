// The Kestrane program as users start it, headless, with no agents in its kit folder (or one that keeps
// crashing): one instance per user, deep links handed over by a second start, refused command lines, the
// orderly end on SIGTERM, the close at an agent's fifth crash and at an agent's error while they start.
#include "AgentError.hpp"
#include "ProgramFolder.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace kestrane {
namespace program_test {

using namespace std::chrono_literals;
using desktoptest::readText;

class DesktopProgram : public ::testing::Test {
protected:
    std::filesystem::path logFile() const { return desktop.logFile(); }
    bool logged(const std::string& text) const { return desktop.logged(text); }
    static bool startedHeadless(const std::filesystem::path& output) {
        return testing::eventually(
            [&] { return readText(output).find("running without windows") != std::string::npos; }, 60s);
    }
    int runAgain(const std::vector<std::string>& arguments) {
        return desktop.run(arguments, folder.path() / "again.log");
    }

    // The program's sound server, never the user's.
    testing::PrivatePulseAudio pulse{{"speakers"}};
    ScratchFolder folder;
    desktoptest::ProgramFolder desktop{folder.path(), folder.path() / "bin"};
    std::filesystem::path program = desktop.program();
};

TEST_F(DesktopProgram, ASecondStartHandsItsDeepLinkToTheFirstAndEnds) {
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    ASSERT_TRUE(startedHeadless(output)) << readText(output);
    EXPECT_TRUE(testing::eventually([&] { return logged("KestraneAudioAgent not found, skipping"); }));

    EXPECT_EQ(runAgain({"Kestrane://capitals-are-no-link"}), 0);
    EXPECT_EQ(runAgain({"kestrane://login?code=7"}), 0);
    EXPECT_TRUE(testing::eventually([&] { return logged("Server received: kestrane://login…"); }))
        << readText(logFile());
    EXPECT_FALSE(logged("code=7")) << "links carry tokens, which stay out of the log";
    EXPECT_FALSE(logged("capitals-are-no-link"));
    EXPECT_EQ(runAgain({}), 0) << "a plain second start ends at once too";

    EXPECT_EQ(first.stop(SIGTERM, 30s), 0) << readText(output);
}

TEST_F(DesktopProgram, AnAudioAgentThatKeepsCrashingClosesTheApplicationAtTheFifthCrash) {
    const auto agent = folder.path() / "bin" / "kit" / "KestraneAudioAgent";
    std::ofstream(agent) << "#!/bin/sh\necho started >> '" << (folder.path() / "starts").string() << "'\nkill -KILL $$\n";
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    EXPECT_EQ(first.waitFor(120s), 0) << readText(output);
    EXPECT_NE(readText(output).find("found an internal error and must close"), std::string::npos) << readText(output);
    EXPECT_TRUE(logged("Process 'KestraneAudioAgent' crashed 5 times in less than 300 seconds, so the application "
                       "was closed."))
        << readText(logFile());
    const auto starts = readText(folder.path() / "starts");
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 5) << "the fifth crash is not restarted";
}

TEST_F(DesktopProgram, AnAgentsErrorBeforeTheAgentsHaveStartedClosesTheProgramWithItsMessage) {
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    ASSERT_TRUE(startedHeadless(output)) << readText(output);
    ASSERT_TRUE(desktoptest::publishAgentErrorUntil(folder.path() / "run", [&] { return first.poll().has_value(); }, 60s))
        << readText(output);
    EXPECT_EQ(first.poll(), 0);
    EXPECT_NE(readText(output).find("Kestrane can’t connect with its Cds Service. Please check your Internet connection "
                                    "and try again."),
              std::string::npos)
        << readText(output);
}

TEST_F(DesktopProgram, RefusesUnknownOptionsWithItsUsage) {
    EXPECT_EQ(runAgain({"--verbose"}), 2);
    EXPECT_NE(readText(folder.path() / "again.log").find("--boot"), std::string::npos);
}

}  // namespace program_test
}  // namespace kestrane
