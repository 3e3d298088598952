// The Kestrane program as users start it, headless, with no agents in its kit folder (or one that keeps
// crashing): one instance per user, deep links handed over by a second start, refused command lines, the
// orderly end on SIGTERM, and the close at an agent's fifth crash.
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace kestrane {
namespace {

using namespace std::chrono_literals;

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DesktopProgram : public ::testing::Test {
protected:
    DesktopProgram() {
        std::filesystem::create_directories(folder.path() / "bin" / "kit");
        std::error_code linked;
        std::filesystem::create_hard_link(KESTRANE_DESKTOP_PROGRAM, program, linked);
        if (linked)
            std::filesystem::copy_file(KESTRANE_DESKTOP_PROGRAM, program);
        std::filesystem::create_directories(folder.path() / "run");
        ::chmod((folder.path() / "run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (folder.path() / "run").c_str(), 1);
        for (const char* home : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(home, folder.path().c_str(), 1);
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "KESTRANE_BROKER_PUB_ADDRESS", "KESTRANE_BROKER_SUB_ADDRESS"})
            ::unsetenv(name);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }

    std::filesystem::path logFile() const { return folder.path() / "KestraneV3" / "logs" / "kestrane-desktop.log"; }
    bool logged(const std::string& text) const { return readText(logFile()).find(text) != std::string::npos; }
    int runAgain(const std::vector<std::string>& arguments) {
        std::vector<std::string> line{program.string()};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return testing::ChildProcess::run(line, folder.path() / "again.log");
    }

    ScratchFolder folder;
    std::filesystem::path program = folder.path() / "bin" / "Kestrane";
};

TEST_F(DesktopProgram, ASecondStartHandsItsDeepLinkToTheFirstAndEnds) {
    const auto output = folder.path() / "first.log";
    testing::ChildProcess first({program.string()}, output);
    ASSERT_TRUE(
        testing::eventually([&] { return readText(output).find("running without windows") != std::string::npos; }, 60s))
        << readText(output);
    EXPECT_TRUE(testing::eventually([&] { return logged("KestraneAudioAgent not found, skipping"); }));

    EXPECT_EQ(runAgain({"Kestrane://capitals-are-no-link"}), 0);
    EXPECT_EQ(runAgain({"kestrane://login?code=7"}), 0);
    EXPECT_TRUE(testing::eventually([&] { return logged("Server received: kestrane://login?code=7"); }))
        << readText(logFile());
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

TEST_F(DesktopProgram, RefusesUnknownOptionsWithItsUsage) {
    EXPECT_EQ(runAgain({"--verbose"}), 2);
    EXPECT_NE(readText(folder.path() / "again.log").find("--boot"), std::string::npos);
}

}  // namespace
}  // namespace kestrane
