// The Kestrane program as users start it, headless, without agents in its kit folder: one instance per
// user, deep links handed over by a second start, refused command lines, and the orderly end on SIGTERM.
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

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

TEST_F(DesktopProgram, RefusesUnknownOptionsWithItsUsage) {
    EXPECT_EQ(runAgain({"--verbose"}), 2);
    EXPECT_NE(readText(folder.path() / "again.log").find("--boot"), std::string::npos);
}

}  // namespace
}  // namespace kestrane
