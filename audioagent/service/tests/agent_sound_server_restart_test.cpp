// The agent while its sound server stops under it and starts again: it reports the loss, streams again by
// itself once the server is back, answers what it is asked meanwhile, and still ends on Shutdown or
// SIGTERM. The server is a private one, stopped by its pid and started again on the same folder.
#include "AgentOnBusRig.hpp"
#include "AgentProgramRig.hpp"
#include "DesktopSoundServer.hpp"
#include "StreamDeviceChoice.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <optional>
#include <thread>
#include <variant>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using testrig::DesktopSoundServer;

// The stream's last reported change, once at least `count` were reported.
json streamChange(tools::BusClient& client, std::size_t count) {
    const auto changes = client.waitForEvents("AudioStreamChanged", count, 20s);
    return changes.size() < count ? json() : changes.back().payload.value("object", json());
}

std::string lastStreamState(const tools::BusClient& client) {
    const auto changes = client.events("AudioStreamChanged");
    return changes.empty() ? std::string() : changes.back().payload["object"].value("state", "");
}

// The agent's own watchdog, as users run it: a server that comes back with devices slow to deliver may
// trip it, and that must still end in sound.
TEST(AgentSoundServerRestart, StreamsAgainByItselfOnceTheServerIsBack) {
    DesktopSoundServer server;
    testrig::AgentOnBusRig rig(true, StreamWatchdogConfig{});
    ASSERT_TRUE(server.toneHeardWithin(30s));
    // The start on start-up may have been published before the client joined.
    const std::size_t changes = rig.client->events("AudioStreamChanged").size();

    server.sound.stop();
    const auto lost = streamChange(*rig.client, changes + 1);
    EXPECT_EQ(lost["state"], "stopped");
    EXPECT_EQ(lost["stateReason"], "device_deactivated");

    server.restart();
    EXPECT_TRUE(server.toneHeardWithin(30s));
    EXPECT_TRUE(testing::eventually([&] { return lastStreamState(*rig.client) == "started"; }));
}

// A sound server that stops answering for longer than the watchdog allows (stopped by its pid, then let go
// on): the streams are stopped as non-responsive and then start again by themselves.
TEST(AgentSoundServerRestart, AStalledServerEndsInSoundAgain) {
    DesktopSoundServer server;
    testrig::AgentOnBusRig rig(true, StreamWatchdogConfig{});
    ASSERT_TRUE(server.toneHeardWithin(30s));

    ASSERT_EQ(kill(server.sound.pid(), SIGSTOP), 0);
    // Well beyond the watchdog's threshold and its check period.
    std::this_thread::sleep_for(3 * std::chrono::milliseconds(StreamWatchdogConfig{}.silenceThresholdMs));
    ASSERT_EQ(kill(server.sound.pid(), SIGCONT), 0);

    const auto stalled = [&] {
        for (const auto& change : rig.client->events("AudioStreamChanged")) {
            if (change.payload["object"].value("stateReason", "") == "non_responsive")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(testing::eventually(stalled, 20s));
    EXPECT_TRUE(server.toneHeardWithin(30s));
    EXPECT_TRUE(testing::eventually([&] { return lastStreamState(*rig.client) == "started"; }));
}

// The desktop program may start the agent before the session's sound server is up: the agent answers
// meanwhile, makes its virtual microphone once the server is there, and streams what it is then asked to.
TEST(AgentSoundServerRestart, AnAgentStartedBeforeTheServerWaitsForIt) {
    DesktopSoundServer server;
    server.sound.stop();
    testrig::AgentOnBusRig rig;
    EXPECT_TRUE(rig.client->request("GetVolumeGain", {{"type", "monitor"}}, {}, 5s));

    server.restart();
    std::optional<tools::StreamDeviceChoice> ids;
    ASSERT_TRUE(testing::eventually(
        [&] {
            const auto listing = rig.client->request("getAudioDevices", json::object(), {}, 5s);
            if (!listing || listing->payload.contains("error"))
                return false;
            const auto choice = tools::chooseStreamDevices(listing->payload["object"]["devices"],
                                                           "microphone_feed.monitor", "speakers");
            if (std::holds_alternative<tools::StreamDeviceChoice>(choice))
                ids = std::get<tools::StreamDeviceChoice>(choice);
            return ids.has_value();
        },
        30s));
    const auto started = rig.client->request("StartAudioStreaming",
                                             {{"inputDeviceId", ids->inputDeviceId},
                                              {"virtualDeviceId", ids->virtualDeviceId},
                                              {"monitorDeviceId", ids->monitorDeviceId}},
                                             {}, 20s);
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->payload.contains("error")) << started->payload.dump();
    EXPECT_TRUE(server.toneHeardWithin(30s));
}

// The program started at log-in before the session's sound server, told to stream on start: it streams the
// default source once the server is up, with no command. The server's one sink hears the microphone's tone
// from its first moment, so its monitor is the default source before the agent can look; it is then held
// at low latency as a sound card would be.
struct LateSoundServer {
    explicit LateSoundServer(const std::vector<std::string>& nullSinks)
        : sound(nullSinks, {"module-sine sink=" + nullSinks.front() +
                            " frequency=" + std::to_string(static_cast<int>(testrig::kTestToneHz))}) {
        sound.stop();
    }
    testing::PrivatePulseAudio sound;
};

TEST(AgentSoundServerRestart, AProgramStreamingOnStartStreamsOnceTheLateServerIsUp) {
    testrig::AgentProgramRig<LateSoundServer> rig({{"microphone_feed"}, true});
    ASSERT_TRUE(rig.answeringAgent());
    rig.server.sound.restart();
    rig.server.sound.keepAtLowLatency({"microphone_feed"});
    EXPECT_TRUE(testrig::toneHeardWithin(rig.server.sound.folder(), testrig::kTestToneHz, 30s));
    EXPECT_EQ(streamChange(rig.client, 1)["state"], "started");
}

std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The desktop asks for the devices every half second while there is no server: the log says once that there is
// none, not once an answer, and the virtual microphone made when the server comes was never lost.
TEST(AgentSoundServerRestart, AProgramBeforeTheServerSaysOnceThatThereIsNoneAndThenThatItMadeTheVirtualMicrophone) {
    const ::ScratchFolder logs;
    const auto log = logs.file("agent.log");
    testrig::AgentProgramRig<LateSoundServer> rig({{"microphone_feed"}, false}, log);
    ASSERT_TRUE(rig.answeringAgent()) << textOf(log);
    for (int question = 0; question < 5; ++question) {
        const auto listing = rig.client.request("getAudioDevices", json::object(), {}, 5s);
        ASSERT_TRUE(listing);
        EXPECT_TRUE(listing->payload.contains("error")) << listing->payload.dump();
    }
    rig.server.sound.restart();
    EXPECT_TRUE(testing::eventually(
        [&] {
            const auto listing = rig.client.request("getAudioDevices", json::object(), {}, 5s);
            return listing && !listing->payload.contains("error");
        },
        30s));
    const std::string made = "the virtual microphone has been made";
    EXPECT_TRUE(testing::eventually([&] { return textOf(log).find(made) != std::string::npos; }, 30s)) << textOf(log);
    const auto text = textOf(log);
    EXPECT_EQ(occurrences(text, "type=getAudioDevices"), 0U) << text;
    EXPECT_EQ(occurrences(text, "There is no sound server yet"), 1U) << text;
    EXPECT_EQ(text.find("lost with the sound server"), std::string::npos) << text;
}

// Headphones that nothing else plays to: an idle null sink renders in blocks of up to two seconds and asks
// the monitor stream for nothing in between. That is no stalled stream: streaming goes on, unstopped.
struct IdleHeadphonesServer {
    explicit IdleHeadphonesServer(const std::vector<std::string>& nullSinks)
        : sound(nullSinks, {"module-sine sink=microphone_feed frequency=" +
                            std::to_string(static_cast<int>(testrig::kTestToneHz))}) {
        if (sound.pactl({"set-default-source", "microphone_feed.monitor"}) != 0 ||
            sound.pactl({"set-default-sink", "speakers"}) != 0) {
            throw std::runtime_error("can't choose the default devices");
        }
        sound.keepAtLowLatency({"microphone_feed"});
    }
    testing::PrivatePulseAudio sound;
};

TEST(AgentSoundServerRestart, IdleHeadphonesAreNoStalledStream) {
    testrig::AgentProgramRig<IdleHeadphonesServer> rig({{"speakers", "microphone_feed"}, true});
    ASSERT_TRUE(rig.answeringAgent());
    ASSERT_TRUE(testrig::toneHeardWithin(rig.server.sound.folder(), testrig::kTestToneHz, 30s));
    // Several of the sink's longest blocks.
    std::this_thread::sleep_for(6s);
    for (const auto& change : rig.client.events("AudioStreamChanged"))
        EXPECT_EQ(change.payload["object"].value("state", ""), "started") << change.payload.dump();
}

// The agent program streaming the default source on start.
using AgentProgramRig = testrig::AgentProgramRig<DesktopSoundServer>;
const testrig::AgentProgramOptions streamingProgram{{"speakers", "microphone_feed"}, true};

TEST(AgentSoundServerRestart, WithTheServerGoneRequestsAreAnsweredAndShutdownEndsTheProgram) {
    AgentProgramRig rig(streamingProgram);
    const auto agentId = rig.answeringAgent();
    ASSERT_TRUE(agentId);
    ASSERT_EQ(streamChange(rig.client, 1)["state"], "started");
    const auto sound = (rig.server.sound.folder() / "beep.wav").string();
    ASSERT_EQ(testing::ChildProcess::run({"sox", "-n", "-r", "48000", "-c", "1", sound, "synth", "0.2", "sine", "440"}),
              0);

    rig.server.sound.stop();
    ASSERT_EQ(streamChange(rig.client, 2)["state"], "stopped");
    const auto started = rig.client.request(
        "StartAudioStreaming", {{"inputDeviceId", 1}, {"virtualDeviceId", 2}, {"monitorDeviceId", 4}}, {}, 5s);
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->payload.contains("error")) << started->payload.dump();
    EXPECT_TRUE(rig.client.request("playSound", {{"id", "beep"}, {"path", sound}, {"sendToVAC", true}}, {}, 5s));
    EXPECT_TRUE(rig.client.request("getAudioDevices", json::object(), {}, 5s));

    rig.client.send("Shutdown", {{"reason", "test"}, {"sourceId", *agentId}});
    EXPECT_EQ(rig.agent.waitFor(2s), 0);
}

TEST(AgentSoundServerRestart, WithTheServerGoneSigtermEndsTheProgram) {
    AgentProgramRig rig(streamingProgram);
    ASSERT_TRUE(rig.answeringAgent());
    ASSERT_EQ(streamChange(rig.client, 1)["state"], "started");
    rig.server.sound.stop();
    ASSERT_EQ(streamChange(rig.client, 2)["state"], "stopped");
    EXPECT_EQ(rig.agent.stop(SIGTERM, 5s), 0);
}

}  // namespace
}  // namespace kestrane::audioagent
