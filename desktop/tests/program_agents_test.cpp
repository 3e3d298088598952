// The Kestrane program with the real agents and a private sound server, as users start it: it finds the
// virtual microphone and lets the front end load; from then on an agent's error is the page's to show and
// no reason to close. The switches the audio agent reports make the interface beep and become the metrics'
// records.
#include "AgentError.hpp"
#include "BareZeroMqParticipant.hpp"
#include "BeepRecording.hpp"
#include "BusClient.hpp"
#include "PrintedBus.hpp"
#include "ProgramFolder.hpp"
#include "RealAgents.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/services/kit/StaleAgents.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using desktoptest::readText;

// The program with this build's agents, started as users start it, up to the virtual microphone.
class DesktopProgramWithAgents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::eventually(
            [&] { return desktop.logged("The virtual microphone is there: the front end may load"); }, 180s))
            << diagnostics();
    }
    std::string diagnostics() const { return readText(output) + readText(desktop.logFile()) + agents.sound.log(); }

    kittest::RealAgents agents;
    const std::filesystem::path& home = agents.folder.path();
    desktoptest::ProgramFolder desktop{home, home};
    const std::filesystem::path output = home / "desktop.log";
    testing::ChildProcess program{{desktop.program().string()}, output};
};

TEST_F(DesktopProgramWithAgents, FindsTheVirtualMicrophoneLetsTheFrontEndLoadAndOutlivesAnAgentsErrorAfterwards) {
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

// The volume of a sound that is not playing is refused (the page reads that as "ended"): what the page is told
// is logged, but not as a warning or an error, since nothing went wrong.
TEST_F(DesktopProgramWithAgents, TheVolumeOfASoundNotPlayingIsNoFailureInTheLog) {
    const auto runtime = home / "run" / "kestrane";
    tools::BusClient client({"ipc://" + (runtime / "bus-pub").string(), "ipc://" + (runtime / "bus-sub").string()},
                            30s);
    const std::string told = "Rendeval: the front end is told that \"updateSoundVolume\" failed";
    // Only whole lines: the log may be read while the desktop is still writing its last one.
    const auto toldLines = [&] {
        std::vector<std::string> found;
        const auto text = readText(desktop.logFile());
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            if (const auto line = text.substr(start, end - start); line.find(told) != std::string::npos)
                found.push_back(line);
        }
        return found;
    };
    ASSERT_TRUE(testing::eventually(
        [&] {
            const auto reply = client.request("updateSoundVolume", {{"id", "nothing-plays"}, {"volume", 0.5}}, {}, 5s);
            return reply && reply->payload.contains("error") && !toldLines().empty();
        },
        60s))
        << diagnostics();
    for (const auto& line : toldLines()) {
        EXPECT_EQ(line.find("[warning]"), std::string::npos) << line;
        EXPECT_EQ(line.find("[error]"), std::string::npos) << line;
        EXPECT_NE(line.find("a soundboard sound volume for id=nothing-plays"), std::string::npos) << line;
    }
    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
}

TEST_F(DesktopProgramWithAgents, BeepsAndRecordsEachSwitchTheAudioAgentReports) {
    soundtest::SinkRecording speakers("speakers.monitor", home / "speakers.raw");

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

// A participant built to the bus protocol alone, from the addresses the program prints, joins the bus, asks
// each agent a question and hears their answers, and hears the audio agent's event of a switch it made.
TEST_F(DesktopProgramWithAgents, AParticipantOfBareZeroMqSocketsJoinsAsksBothAgentsAndHearsTheirEvents) {
    using Bare = bustest::BareZeroMqParticipant;
    const auto bus = desktoptest::printedBusAddresses(output);
    ASSERT_TRUE(bus.has_value()) << readText(output);
    Bare participant(bus->subscribe, bus->publish, {Bare::Init, Bare::Responses, Bare::Events});
    ASSERT_TRUE(participant.join(30s).has_value()) << diagnostics();
    EXPECT_GT(participant.sourceId, 101u);

    const auto audio =
        participant.reply(participant.send(Bare::Commands, {{"type", "isVoiceChangerEnabled"}}), "AudioAgent", 20s);
    ASSERT_TRUE(audio.has_value()) << diagnostics();
    EXPECT_EQ(audio->value("type", ""), "isVoiceChangerEnabled");
    EXPECT_TRUE(audio->at("object").at("enabled").is_boolean()) << audio->dump();

    const auto content =
        participant.reply(participant.send(Bare::Commands, {{"type", "GetAssetsFolderPath"}}), "CDSAgent", 20s);
    ASSERT_TRUE(content.has_value()) << diagnostics();
    EXPECT_FALSE(content->at("object").at("assetsFolderPath").get<std::string>().empty()) << content->dump();

    participant.send(Bare::Commands, {{"type", "enableVoiceChanger"}, {"object", {{"enabled", true}}}});
    const auto event = participant.heard(
        Bare::Events,
        [](const nlohmann::json& envelope) { return envelope.value("type", "") == "voiceChangerStateChanged"; }, 20s);
    ASSERT_TRUE(event.has_value()) << diagnostics();
    EXPECT_EQ(event->value("sourceType", ""), "AudioAgent");
    EXPECT_TRUE(event->at("object").at("enabled").get<bool>()) << event->dump();
    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
}

bool soundServerLists(const std::string& kind, const std::string& name) {
    return testing::ChildProcess::run({"sh", "-c", "pactl list short " + kind + " | grep -qw " + name}) == 0;
}

// The fifth crash closes the program with a failure, and the virtual microphone the last run of the agent
// left on the sound server goes with it: other programs would go on listing a microphone that nothing feeds.
TEST_F(DesktopProgramWithAgents, AnAudioAgentKilledFiveTimesClosesTheProgramNonZeroAndTakesTheVirtualMicrophoneAlong) {
    const auto agent = agents.kit / "KestraneAudioAgent";
    for (int crash = 1; crash <= 5; ++crash) {
        // Each run of the agent makes the devices again before it is killed.
        ASSERT_TRUE(testing::eventually([&] {
            return findAgentProcesses(agent).size() == 1 && soundServerLists("sources", "kestrane_virtual_microphone_source");
        }, 60s)) << "before crash " << crash << "\n" << diagnostics();
        const pid_t killed = findAgentProcesses(agent).front();
        ::kill(killed, SIGKILL);
        ASSERT_TRUE(testing::eventually([&] { return findAgentProcesses(agent) != std::vector<pid_t>{killed}; }, 60s))
            << diagnostics();
    }
    EXPECT_EQ(program.waitFor(60s), 1) << diagnostics();
    EXPECT_FALSE(soundServerLists("sinks", "kestrane_virtual_microphone")) << diagnostics();
    EXPECT_FALSE(soundServerLists("sources", "kestrane_virtual_microphone_source")) << diagnostics();
}

// Started at log-on before the session's sound server: the audio agent answers that it has no devices until
// the server is up, and the program finds the virtual microphone then, as after a start behind the server.
TEST(DesktopProgramBeforeTheSoundServer, FindsTheVirtualMicrophoneOnceTheServerIsUp) {
    namespace bus = agents::bus;
    kittest::RealAgents agents;
    agents.sound.stop();
    const std::filesystem::path& home = agents.folder.path();
    desktoptest::ProgramFolder desktop{home, home};
    const auto runtime = home / "run" / "kestrane";
    bustest::BusProbe probe({"ipc://" + (runtime / "bus-pub").string(), "ipc://" + (runtime / "bus-sub").string()});
    const auto output = home / "desktop.log";
    testing::ChildProcess program{{desktop.program().string()}, output};
    const auto diagnostics = [&] { return readText(output) + readText(desktop.logFile()); };
    ASSERT_TRUE(testing::eventually(
        [&] {
            return !probe.received
                        .matching([](const bus::Message& message) {
                            return message.header.channel == bus::toNumber(bus::Channel::Responses) &&
                                   bus::textMember(message.payload, "type") == "getAudioDevices" &&
                                   message.payload.contains("error");
                        })
                        .empty();
        },
        180s))
        << "the audio agent was not asked for its devices without a sound server: " << diagnostics();

    agents.sound.restart();
    EXPECT_TRUE(testing::eventually(
        [&] { return desktop.logged("The virtual microphone is there: the front end may load"); }, 120s))
        << diagnostics();
    EXPECT_EQ(program.stop(SIGTERM, 60s), 0) << diagnostics();
}

// A sound server that never comes: the program gives up after its minute of asking, and the crash report
// says how often it asked, and how far apart.
TEST(DesktopProgramBeforeTheSoundServer, GivesUpWhenNoServerComesAndSaysHowLongItAsked) {
    kittest::RealAgents agents;
    agents.sound.stop();
    const std::filesystem::path& home = agents.folder.path();
    desktoptest::ProgramFolder desktop{home, home};
    const auto output = home / "desktop.log";
    testing::ChildProcess program{{desktop.program().string()}, output};
    const auto diagnostics = [&] { return readText(output) + readText(desktop.logFile()); };
    ASSERT_TRUE(testing::eventually([&] { return desktop.logged("retries of 500ms"); }, 300s)) << diagnostics();

    const auto log = readText(desktop.logFile());
    EXPECT_NE(log.find("[VADService]: the audio agent has had no sound server for 120 answers"), std::string::npos)
        << log;
    EXPECT_NE(log.find(": After 120 retries of 500ms"), std::string::npos) << log;
    EXPECT_EQ(log.find("After 20 retries"), std::string::npos) << log;
    program.stop(SIGTERM, 60s);
}

}  // namespace
}  // namespace kestrane
