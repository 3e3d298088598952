/*
 * Checks device listing, and how the connection behind it copes with a server that is late, lost
 * or slow to unload, against a private PulseAudio server for each test. Server, connection and
 * enumerator are built in that order, so they are destroyed in reverse and the server object
 * outlives its client. The enumerator works through the connection, so a listing that succeeds
 * also shows that the connection is up, while PulseAudioError shows that it is not.
 */
#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/PrivatePulseAudio.hpp"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace kestrane::audioagent {
namespace audio_device_enumerator_test {

// Returns a pointer into the caller's vector, or null when no device has that uniqueDeviceId. The
// vector must outlive the pointer: with a temporary list, the result may be used only inside the
// same full expression.
const AudioDevice* findByName(const std::vector<AudioDevice>& devices, const std::string& uniqueId) {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AudioDevice& device) { return device.uniqueDeviceId == uniqueId; });
    return found == devices.end() ? nullptr : &*found;
}

TEST(AudioDeviceEnumerator, ListsSinksAsOutputsAndSourcesAsInputs) {
    testing::PrivatePulseAudio server({"speakers", "headphones"});
    PulseAudioConnection connection("enumerator test");
    AudioDeviceEnumerator enumerator(connection);

    const auto devices = enumerator.devices();
    const AudioDevice* speakers = findByName(devices, "speakers");
    // PulseAudio gives each sink a monitor source named after it, so one null sink yields both an
    // output and an input.
    const AudioDevice* speakersMonitor = findByName(devices, "speakers.monitor");
    ASSERT_NE(speakers, nullptr);
    ASSERT_NE(speakersMonitor, nullptr);
    EXPECT_EQ(speakers->type, AudioDeviceType::Output);
    EXPECT_EQ(speakers->outputChannels, 2u);
    EXPECT_EQ(speakers->inputChannels, 0u);
    EXPECT_EQ(speakersMonitor->type, AudioDeviceType::Input);
    EXPECT_EQ(speakersMonitor->inputChannels, 2u);
    EXPECT_GT(speakers->defaultSampleRate, 0u);
    // A sink is expected to offer exactly one rate, its default.
    EXPECT_EQ(speakers->supportedSampleRates, std::vector<std::uint32_t>{speakers->defaultSampleRate});
    EXPECT_TRUE(speakers->active);
    EXPECT_FALSE(speakers->isBluetooth);

    // The first sink loaded is the server's default.
    EXPECT_TRUE(speakers->isDefault);
    EXPECT_FALSE(findByName(devices, "headphones")->isDefault);

    // Ids are unique across inputs and outputs.
    for (const auto& device : devices) {
        // The count includes the device itself, so 1 means that no other device shares its id.
        EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                                [&](const AudioDevice& other) { return other.id == device.id; }),
                  1)
            << device.uniqueDeviceId;
    }
}

TEST(AudioDeviceEnumerator, IdsStayWhileDevicesStayAndAreNotReusedForNewOnes) {
    testing::PrivatePulseAudio server({"speakers", "headphones"});
    PulseAudioConnection connection("enumerator test");
    AudioDeviceEnumerator enumerator(connection);
    const auto before = enumerator.devices();
    const std::int32_t headphonesId = findByName(before, "headphones")->id;
    const std::int32_t speakersId = findByName(before, "speakers")->id;

    // Unloading by module name rather than by index removes every null sink at once.
    ASSERT_EQ(server.pactl({"unload-module", "module-null-sink"}), 0);  // both go
    ASSERT_EQ(server.pactl({"load-module", "module-null-sink", "sink_name=headphones"}), 0);

    const auto after = enumerator.devices();
    // Only headphones was loaded again, so the old speakers id must find nothing.
    EXPECT_FALSE(enumerator.findDevice(speakersId));
    // The name is the same but the sink is new, so it may take neither its own former id nor the
    // one speakers had.
    EXPECT_NE(findByName(after, "headphones")->id, headphonesId);
    EXPECT_NE(findByName(after, "headphones")->id, speakersId);

    ASSERT_EQ(server.pactl({"load-module", "module-null-sink", "sink_name=speakers"}), 0);
    const auto reloaded = enumerator.devices();
    const std::int32_t newHeadphonesId = findByName(reloaded, "headphones")->id;
    // Another device arriving must not renumber one that stayed.
    EXPECT_EQ(findByName(after, "headphones")->id, newHeadphonesId);
    ASSERT_TRUE(enumerator.findDevice(newHeadphonesId));
    EXPECT_EQ(enumerator.findDevice(newHeadphonesId)->uniqueDeviceId, "headphones");
}

// A session's sound server may come up after the agent: requests fail at once meanwhile, and the
// connection is made by itself once the server is there.
TEST(PulseAudioConnection, WaitsForAServerThatIsNotUpYet) {
    testing::PrivatePulseAudio server({"speakers"});
    server.stop();
    PulseAudioConnection connection("late server test");
    AudioDeviceEnumerator enumerator(connection);
    // Atomic because the listener may run on another thread while the test polls the count.
    std::atomic<int> connected{0};
    const int token = connection.addEventListener([&](const SoundServerEvent& event) {
        if (event.facility == SoundServerEvent::Facility::Server && event.kind == SoundServerEvent::Kind::New) {
            ++connected;
        }
    });
    EXPECT_THROW(enumerator.devices(), PulseAudioError);

    server.restart();
    ASSERT_TRUE(testing::eventually([&] { return connected.load() == 1; }));
    EXPECT_NE(findByName(enumerator.devices(), "speakers"), nullptr);
    // The listener captures connected by reference, and connected is destroyed before connection,
    // so the listener has to go first.
    connection.removeEventListener(token);
}

// While the server is away, requests fail at once; once it is back, the same connection serves again and
// its listeners hear of the loss and of the return.
TEST(PulseAudioConnection, ReconnectsByItselfWhenTheServerComesBack) {
    testing::PrivatePulseAudio server({"speakers"});
    PulseAudioConnection connection("reconnection test");
    AudioDeviceEnumerator enumerator(connection);
    std::mutex mutex;
    std::vector<SoundServerEvent::Kind> serverEvents;
    const int token = connection.addEventListener([&](const SoundServerEvent& event) {
        if (event.facility == SoundServerEvent::Facility::Server) {
            std::lock_guard lock(mutex);
            serverEvents.push_back(event.kind);
        }
    });
    // Returns a copy made under the lock, so the checks never read the vector while the listener
    // appends to it.
    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return serverEvents;
    };

    server.stop();
    // Waiting for the loss before restarting fixes the order of events: Remove at index 0, New at
    // index 1.
    ASSERT_TRUE(testing::eventually([&] { return seen().size() == 1; }));
    EXPECT_EQ(seen()[0], SoundServerEvent::Kind::Remove);
    EXPECT_THROW(enumerator.devices(), PulseAudioError);

    server.restart();
    ASSERT_TRUE(testing::eventually([&] { return seen().size() == 2; }));
    EXPECT_EQ(seen()[1], SoundServerEvent::Kind::New);
    EXPECT_NE(findByName(enumerator.devices(), "speakers"), nullptr);
    // The mutex and the vector are destroyed before the connection, so the listener must not
    // outlast this scope.
    connection.removeEventListener(token);
}

// The server acknowledges an unload before it carries it out; a caller that looks at once must find the
// module's sink gone and its name free. One round rarely shows the gap, so the test takes many.
TEST(PulseAudioConnection, UnloadsAModuleBeforeItReturns) {
    testing::PrivatePulseAudio server;
    PulseAudioConnection connection("unload test");
    AudioDeviceEnumerator enumerator(connection);
    for (int round = 0; round < 50; ++round) {
        // Every round uses the same sink name, so a sink left over from the round before would get
        // in the way of this load.
        const auto module = static_cast<std::uint32_t>(server.loadNullSink("brief"));
        {
            // The lock covers just the unload and is released at the end of this block, before the
            // listing uses the same connection.
            PulseAudioConnection::Lock lock(connection);
            ASSERT_TRUE(connection.unloadModule(module));
        }
        // No retry here: polling with eventually would hide the very gap this test looks for.
        ASSERT_EQ(findByName(enumerator.devices(), "brief"), nullptr) << "round " << round;
        PulseAudioConnection::Lock lock(connection);
        // The module is already gone, so a second unload of the same index must report false.
        EXPECT_FALSE(connection.unloadModule(module));
    }
}

}  // namespace audio_device_enumerator_test
}  // namespace kestrane::audioagent
