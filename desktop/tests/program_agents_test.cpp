// The Kestrane program with the real agents and a private sound server, as users start it: it finds the
// virtual microphone and lets the front end load; from then on an agent's error is the page's to show and
// no reason to close. The switches the audio agent reports make the interface beep and become the metrics'
// records.
#include "AgentError.hpp"
#include "BeepRecording.hpp"
#include "BusClient.hpp"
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

TEST(DesktopProgramWithAgents, BeepsAndRecordsEachSwitchTheAudioAgentReports) {
    kittest::RealAgents agents;
    const auto& home = agents.folder.path();
    desktoptest::ProgramFolder desktop(home, home);
    const auto output = home / "desktop.log";
    soundtest::SinkRecording speakers("speakers.monitor", home / "speakers.raw");
    testing::ChildProcess program({desktop.program().string()}, output);
    const auto diagnostics = [&] { return readText(output) + readText(desktop.logFile()) + agents.sound.log(); };
    ASSERT_TRUE(testing::eventually(
        [&] { return desktop.logged("The virtual microphone is there: the front end may load"); }, 180s))
        << diagnostics();

    // Another participant switches, as a key or a controller does; the agent reports each switch.
    const auto runtime = home / "run" / "kestrane";
    tools::BusClient switches({"ipc://" + (runtime / "bus-pub").string(), "ipc://" + (runtime / "bus-sub").string()},
                              30s);
    const auto command = [&](const std::string& type, const nlohmann::json& object) {
        const auto reply = switches.request(type, object, {}, 20s);
        return reply && !reply->payload.contains("error");
    };
    // The headphones play the voice while hear myself is on: silent here, so only the beeps are heard.
    ASSERT_TRUE(testing::eventually([&] { return command("SetVolumeGain", {{"type", "monitor"}, {"value", 0}}); }, 60s));
    const soundtest::Beep voiceChangerOn{990, 1485};
    const soundtest::Beep hearMyselfOn{440, 660};
    struct Case {
        const char* command;
        bool on;
        soundtest::Beep beep;
        const char* record;
    };
    const Case cases[] = {
        {"enableVoiceChanger", false, {voiceChangerOn.second, voiceChangerOn.first}, "Voice Changer Deactivated"},
        {"enableVoiceChanger", true, voiceChangerOn, "Voice Changer Activated"},
        {"setHearMyself", true, hearMyselfOn, "Hear Myself Activated"},
        {"setHearMyself", false, {hearMyselfOn.second, hearMyselfOn.first}, "Hear Myself Deactivated"},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& item = cases[index];
        SCOPED_TRACE(item.record);
        ASSERT_TRUE(command(item.command, {{"enabled", item.on}}));
        ASSERT_TRUE(testing::eventually([&] { return speakers.beeps().size() > index; }, 30s)) << diagnostics();
        const auto heard = speakers.beeps();
        ASSERT_EQ(heard.size(), index + 1);
        EXPECT_TRUE(soundtest::sounds(heard[index], item.beep)) << heard[index];
        EXPECT_TRUE(testing::eventually([&] { return desktop.logged(std::string(item.record) + " event enqueued"); }))
            << diagnostics();
    }
    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
}

}  // namespace
}  // namespace kestrane
