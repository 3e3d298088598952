// The Kestrane program with the real agents and a private sound server, as users start it: it finds the
// virtual microphone and lets the front end load; from then on an agent's error is the page's to show and
// no reason to close.
#include "AgentError.hpp"
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using desktoptest::readText;

TEST(DesktopProgramWithAgents, FindsTheVirtualMicrophoneLetsTheFrontEndLoadAndOutlivesAnAgentsErrorAfterwards) {
    kittest::RealAgents agents;
    const auto& home = agents.folder.path();
    desktoptest::ProgramFolder desktop(home, home);
    const auto output = home / "desktop.log";
    testing::ChildProcess program({desktop.program().string()}, output);
    const auto diagnostics = [&] { return readText(output) + readText(desktop.logFile()) + agents.sound.log(); };

    ASSERT_TRUE(testing::eventually(
        [&] { return desktop.logged("The virtual microphone is there: the front end may load"); }, 180s))
        << diagnostics();
    // The voice activity service hears the same device list on its own, so its line may come a moment later.
    EXPECT_TRUE(testing::eventually(
        [&] { return desktop.logged("[VADService::onAudioDevicesReceived]: the virtual microphone is there"); }))
        << diagnostics();

    ASSERT_TRUE(desktoptest::publishAgentErrorUntil(home / "run", [&] { return desktop.logged("Error in service Cds"); },
                                                    60s))
        << diagnostics();
    // A link handed over by a second start reaches the main thread after the error's signal did.
    EXPECT_EQ(desktop.run({"kestrane://login?code=8"}, home / "again.log"), 0);
    ASSERT_TRUE(testing::eventually([&] { return desktop.logged("Server received: kestrane://login…"); }))
        << diagnostics();
    EXPECT_FALSE(program.poll().has_value()) << diagnostics();
    EXPECT_EQ(readText(output).find("can’t connect"), std::string::npos) << readText(output);

    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
}

}  // namespace
}  // namespace kestrane
