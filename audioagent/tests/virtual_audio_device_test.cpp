#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <chrono>
#include <csignal>
#include <functional>
#include "kestrane/testing/Eventually.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

bool sinkExists(PulseAudioConnection& connection, std::string_view name) {
    AudioDeviceEnumerator enumerator(connection);
    for (const auto& device : enumerator.devices()) {
        if (device.uniqueDeviceId == name) {
            return true;
        }
    }
    return false;
}

struct RecordingSessions : IAudioSessionListener {
    std::mutex mutex;
    std::vector<std::string> events;
    void onClientSessionStarted(const AudioClientSession& session) override { add("started " + session.clientName); }
    void onClientSessionEnded(const AudioClientSession& session, const GlobalAudioSession&) override { add("ended " + session.clientName); }
    void onGlobalSessionEnded(const GlobalAudioSession&) override { add("global ended"); }
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST(VirtualAudioDevice, CreatesTheNamedSinkWhenAbsentAndRemovesItOnExit) {
    testing::PrivatePulseAudio server;
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    {
        VirtualAudioDevice device(connection, sessions);
        EXPECT_TRUE(device.createdSink());
        EXPECT_EQ(device.monitorSourceName(), "kestrane_virtual_microphone.monitor");
        AudioDeviceEnumerator enumerator(connection);
        const auto found = enumerator.findDevice(audioDeviceId(AudioDeviceType::Output, device.sinkIndex()));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, "Kestrane Virtual Microphone");
    }
    EXPECT_FALSE(sinkExists(connection, VirtualAudioDevice::sinkName));
}

TEST(VirtualAudioDevice, KeepsASinkItDidNotCreate) {
    testing::PrivatePulseAudio server({std::string(VirtualAudioDevice::sinkName)});
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    {
        VirtualAudioDevice device(connection, sessions);
        EXPECT_FALSE(device.createdSink());
    }
    EXPECT_TRUE(sinkExists(connection, VirtualAudioDevice::sinkName));
}

TEST(VirtualAudioDevice, ReportsProgramsRecordingFromTheVirtualMicrophoneAsSessions) {
    testing::PrivatePulseAudio server({"elsewhere"});
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    RecordingSessions listener;
    sessions.setListener(&listener);
    VirtualAudioDevice device(connection, sessions);
    EXPECT_FALSE(sessions.getGlobalSession());

    // A recorder of another source is no session.
    testing::ChildProcess unrelated({"parecord", "-d", "elsewhere.monitor", "--raw", "/dev/null"});
    testing::ChildProcess first({"parecord", "-d", device.monitorSourceName(), "--raw", "/dev/null"});
    ASSERT_TRUE(eventually([&] { return sessions.getGlobalSession().has_value(); }));
    const auto global = *sessions.getGlobalSession();
    ASSERT_EQ(global.clientSessions.size(), 1u);
    EXPECT_EQ(global.clientSessions[0].clientId, static_cast<std::uint32_t>(first.pid()));
    EXPECT_FALSE(global.sessionId.isNil());
    EXPECT_GT(global.start.systemTicks, 0);

    {
        testing::ChildProcess second({"parecord", "-d", device.monitorSourceName(), "--raw", "/dev/null"});
        ASSERT_TRUE(eventually([&] { return sessions.getGlobalSession()->clientSessions.size() == 2; }));
        second.stop(SIGINT);
        ASSERT_TRUE(eventually([&] { return sessions.getGlobalSession()->clientSessions.size() == 1; }));
        EXPECT_EQ(sessions.getGlobalSession()->sessionId, global.sessionId);  // the global session goes on
    }
    first.stop(SIGINT);
    ASSERT_TRUE(eventually([&] { return !sessions.getGlobalSession().has_value(); }));
    EXPECT_EQ(listener.snapshot(), (std::vector<std::string>{"started parecord", "started parecord",
                                                             "ended parecord", "ended parecord", "global ended"}));
}

}  // namespace
}  // namespace kestrane::audioagent
