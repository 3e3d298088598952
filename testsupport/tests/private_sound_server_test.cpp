// The private sound servers the tests stand on come up whole at every start, also on a busy machine: PipeWire
// with its session manager linked in, so that a test never fails for a start that lost a race.
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace kestrane::testing {
namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What `pactl` says about the server, or the empty text when it fails.
std::string pactlOutput(const PrivatePulseAudio& server, const std::string& what) {
    const auto output = server.folder() / "pactl-output.txt";
    if (ChildProcess::run({"pactl", "list", "short", what}, output) != 0)
        return {};
    return readText(output);
}

class StartedOften : public ::testing::TestWithParam<SoundServerKind> {};

// Each start is a fresh set of processes in a fresh folder; the rounds are what a suite does through the day.
TEST_P(StartedOften, ComesUpWithItsSinkAndStopsEveryTime) {
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::path folder;
        try {
            PrivatePulseAudio server({"speakers"}, {}, GetParam());
            folder = server.folder();
            EXPECT_NE(pactlOutput(server, "sinks").find("speakers"), std::string::npos) << "round " << round << ":\n"
                                                                                        << server.log();
            if (GetParam() == SoundServerKind::PipeWire) {
                // The session manager is what links a stream to a device: it must still be there.
                const auto clients = server.folder() / "pw-clients.txt";
                ChildProcess::run({"pw-cli", "ls", "Client"}, clients);
                EXPECT_NE(readText(clients).find("WirePlumber"), std::string::npos) << "round " << round << ":\n"
                                                                                    << server.log();
            }
        } catch (const std::runtime_error& error) {
            FAIL() << "round " << round << ": " << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(folder)) << "round " << round;
        if (HasFailure())
            return;
    }
}

// A session manager that cannot start at all: the failure says how it ended and what it said.
TEST(PrivatePipeWire, WhoseSessionManagerCannotStartFailsWithItsWords) {
    const auto configuration =
        std::filesystem::temp_directory_path() / ("kestrane-no-wireplumber-" + std::to_string(::getpid()));
    std::filesystem::create_directories(configuration);
    ::setenv("WIREPLUMBER_CONFIG_DIR", configuration.c_str(), 1);
    std::string failure;
    try {
        PrivatePulseAudio server({}, {}, SoundServerKind::PipeWire);
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    ::unsetenv("WIREPLUMBER_CONFIG_DIR");
    std::filesystem::remove_all(configuration);
    EXPECT_NE(failure.find("PipeWire's session manager did not start"), std::string::npos) << failure;
    EXPECT_NE(failure.find("WirePlumber ended with status 78"), std::string::npos) << failure;
    EXPECT_NE(failure.find("wireplumber.conf"), std::string::npos) << failure;
}

INSTANTIATE_TEST_SUITE_P(PrivateSoundServer, StartedOften,
                         ::testing::Values(SoundServerKind::PulseAudio, SoundServerKind::PipeWire),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

}  // namespace
}  // namespace kestrane::testing
