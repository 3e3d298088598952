#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/audioagent/VirtualMicrophoneOwnership.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include "kestrane/testing/Eventually.hpp"
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

#include <gtest/gtest.h>
#include <thread>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

std::optional<AudioDevice> deviceNamed(PulseAudioConnection& connection, std::string_view name) {
    AudioDeviceEnumerator enumerator(connection);
    for (auto& device : enumerator.devices()) {
        if (device.uniqueDeviceId == name) {
            return device;
        }
    }
    return std::nullopt;
}

bool sinkExists(PulseAudioConnection& connection, std::string_view name) {
    const auto device = deviceNamed(connection, name);
    return device && device->type == AudioDeviceType::Output;
}

bool sourceExists(PulseAudioConnection& connection, std::string_view name) {
    const auto device = deviceNamed(connection, name);
    return device && device->type == AudioDeviceType::Input;
}

std::string defaultSource(PulseAudioConnection& connection) {
    AudioDeviceEnumerator enumerator(connection);
    for (const auto& device : enumerator.devices()) {
        if (device.type == AudioDeviceType::Input && device.isDefault) {
            return device.uniqueDeviceId;
        }
    }
    return {};
}

// Properties marking a device of the virtual microphone as made by the process of this id on this host.
std::string ownedBy(pid_t processId) {
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    return std::string(virtualMicrophoneOwnerProperty) + "=" + std::to_string(processId) + "@" + host;
}

// The id of a process that has ended (and been reaped).
pid_t endedProcessId() {
    testing::ChildProcess ended({"true"});
    ended.waitFor(std::chrono::seconds(30));
    return ended.pid();
}

struct RecordingSessions : IAudioSessionListener {
    std::mutex mutex;
    std::vector<std::string> events;
    void onClientSessionStarted(const AudioClientSession& session) override { add("started " + session.clientName); }
    void onClientSessionEnded(const AudioClientSession& session, const GlobalAudioSession&) override {
        add("ended " + session.clientName);
    }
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

TEST(VirtualAudioDevice, CreatesTheSinkAndAMicrophoneSourceWhenAbsentAndRemovesBothOnExit) {
    testing::PrivatePulseAudio server({"speakers"});
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    const std::string defaultBefore = defaultSource(connection);
    {
        VirtualAudioDevice device(connection, sessions);
        EXPECT_TRUE(device.createdSink());
        EXPECT_TRUE(device.createdSource());
        EXPECT_EQ(device.monitorSourceName(), "kestrane_virtual_microphone.monitor");
        AudioDeviceEnumerator enumerator(connection);
        const auto sink = enumerator.findDevice(audioDeviceId(AudioDeviceType::Output, device.sinkIndex()));
        ASSERT_TRUE(sink);
        EXPECT_EQ(sink->name, "Kestrane Virtual Microphone Feed");
        const auto source = enumerator.findDevice(audioDeviceId(AudioDeviceType::Input, device.sourceIndex()));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->name, "Kestrane Virtual Microphone");
        EXPECT_EQ(source->uniqueDeviceId, VirtualAudioDevice::sourceName);

        // Listed as a source, not as a monitor, with a microphone's class and icon.
        const auto listing = server.folder() / "sources.txt";
        ASSERT_EQ(testing::ChildProcess::run({"pactl", "list", "sources"}, listing), 0);
        std::ifstream file(listing);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto entry = text.substr(text.find("Name: kestrane_virtual_microphone_source"));
        const auto ownEntry = entry.substr(0, entry.find("\nSource #"));
        EXPECT_NE(ownEntry.find("Monitor of Sink: n/a"), std::string::npos) << ownEntry;
        EXPECT_NE(ownEntry.find("device.class = \"sound\""), std::string::npos) << ownEntry;
        EXPECT_NE(ownEntry.find("device.icon_name = \"audio-input-microphone\""), std::string::npos) << ownEntry;

        // Programs keep recording from the microphone they had by default.
        EXPECT_EQ(defaultSource(connection), defaultBefore);
    }
    EXPECT_FALSE(sinkExists(connection, VirtualAudioDevice::sinkName));
    EXPECT_FALSE(sourceExists(connection, VirtualAudioDevice::sourceName));
}

TEST(VirtualAudioDevice, RemovesTheDevicesAnEndedRunLeftAndKeepsEveryoneElses) {
    testing::PrivatePulseAudio server({"unmarked"});
    const pid_t ended = endedProcessId();
    // What a crashed run leaves: its sink and the source over the sink's monitor, marked as its own.
    server.loadNullSink(std::string(VirtualAudioDevice::sinkName), "sink_properties=" + ownedBy(ended));
    server.loadModule("module-remap-source", {"master=kestrane_virtual_microphone.monitor",
                                              "source_name=" + std::string(VirtualAudioDevice::sourceName),
                                              "source_properties=" + ownedBy(ended)});
    // A marked sink of a process that still runs, and the unmarked one, belong to someone else.
    server.loadNullSink("in_use", "sink_properties=" + ownedBy(getpid()));
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    {
        VirtualAudioDevice device(connection, sessions);
        EXPECT_TRUE(device.createdSink());
        EXPECT_TRUE(device.createdSource());
        EXPECT_TRUE(sinkExists(connection, "in_use"));
        EXPECT_TRUE(sinkExists(connection, "unmarked"));
    }
    EXPECT_FALSE(sinkExists(connection, VirtualAudioDevice::sinkName));
    EXPECT_FALSE(sourceExists(connection, VirtualAudioDevice::sourceName));
    EXPECT_TRUE(sinkExists(connection, "in_use"));
    EXPECT_TRUE(sinkExists(connection, "unmarked"));
}

TEST(VirtualAudioDevice, MakesTheMicrophoneAgainWhenItsSinkIsUnloadedUnderIt) {
    testing::PrivatePulseAudio server;
    PulseAudioConnection connection("virtual device test");
    AudioSessionSubsystem sessions;
    {
        VirtualAudioDevice device(connection, sessions);
        const auto firstSink = device.sinkIndex();
        const auto firstSource = device.sourceIndex();
        ASSERT_EQ(server.pactl({"unload-module", "module-null-sink"}), 0);
        ASSERT_TRUE(eventually([&] {
            return device.sinkIndex() != firstSink && device.sourceIndex() != firstSource &&
                   sinkExists(connection, VirtualAudioDevice::sinkName) &&
                   sourceExists(connection, VirtualAudioDevice::sourceName);
        }));
        // The source that is made again follows the new sink's monitor.
        const auto source = deviceNamed(connection, VirtualAudioDevice::sourceName);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->id, audioDeviceId(AudioDeviceType::Input, device.sourceIndex()));
    }
    EXPECT_FALSE(sinkExists(connection, VirtualAudioDevice::sinkName));
    EXPECT_FALSE(sourceExists(connection, VirtualAudioDevice::sourceName));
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
    // Programs record from the microphone source; some find the sink's monitor.
    testing::ChildProcess first({"parecord", "-d", std::string(VirtualAudioDevice::sourceName), "--raw", "/dev/null"});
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
    EXPECT_EQ(listener.snapshot(), (std::vector<std::string>{"started parecord", "started parecord", "ended parecord",
                                                             "ended parecord", "global ended"}));
}

}  // namespace
}  // namespace kestrane::audioagent
