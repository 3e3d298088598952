#include "LiveAudioRig.hpp"
#include "NativeProtocolTap.hpp"
#include "ScriptedProcessor.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t blockFrames = 256;
// A loaded machine may hold the callbacks up for a while: the watchdog is not what this test is about.
const StreamWatchdogConfig patientWatchdog{10000, 300};

// Points libpulse at another address for as long as it lives (each attempt to connect reads it anew).
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address) { setenv("PULSE_SERVER", address.c_str(), 1); }
    ~ServerAddress() { setenv("PULSE_SERVER", previous_.c_str(), 1); }

private:
    const std::string previous_ = std::getenv("PULSE_SERVER");
};

// PipeWire's PulseAudio server wakes up for every message a client sends it. The agent's playback streams
// send each block of audio in one message, as a client that writes its playback as its capture comes does;
// the virtual microphone's stream had sent each block in two (the part its backlog kept, at the server's
// request, and the rest when the capture came), which cost the server more for the agent's streams than
// for such a client.
TEST(PulseAudioStreamMessages, OnPipeWireEachBlockReachesTheServerInOneMessage) {
    LiveAudioRig rig(testing::SoundServerKind::PipeWire);
    test::NativeProtocolTap tap(rig.server.folder() / "native", rig.server.folder() / "tap");
    const ServerAddress tapped(tap.address());
    PulseAudioConnection connection("tapped");
    test::ScriptedProcessor processor;
    AudioPlaybackEngine playback(connection, processor, {patientWatchdog, patientWatchdog, blockFrames});
    ASSERT_TRUE(playback.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok());
    std::size_t channels = 0;
    for (const auto& device : rig.enumerator.devices()) {
        if (device.id == rig.microphoneId()) {
            channels = std::clamp<std::size_t>(device.inputChannels, 1, 2);
        }
    }
    std::this_thread::sleep_for(2s);  // past the start, while the server's buffers first fill
    const auto before = tap.audioSent();
    std::this_thread::sleep_for(4s);
    const auto after = tap.audioSent();
    playback.stopStreaming();
    const double blocks =
        static_cast<double>(after.bytes - before.bytes) / static_cast<double>(blockFrames * channels * sizeof(float));
    const auto messages = static_cast<double>(after.messages - before.messages);
    ASSERT_GT(blocks, 2 * 4 * 100) << "the streams played less than 100 blocks a second each";
    EXPECT_LT(messages / blocks, 1.25) << messages << " messages for " << blocks << " blocks";
}

}  // namespace
}  // namespace kestrane::audioagent
