#include "LiveAudioRig.hpp"
#include "ScriptedProcessor.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ClickProbe.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ClickProbe;

// A loaded machine may hold the callbacks up for a while: the watchdog is not what these tests are about.
const StreamWatchdogConfig patientWatchdog{10000, 300};

// The loudest sample of a recording (sox converts it to mono floats).
float peakOf(const std::filesystem::path& recording) {
    const auto raw = recording.parent_path() / (recording.stem().string() + ".f32");
    if (ChildProcess::run({"sox", recording.string(), "-t", "f32", "-c", "1", raw.string()}) != 0) {
        return 1.0f;
    }
    std::ifstream file(raw, std::ios::binary);
    float peak = 0.0f;
    float sample = 0.0f;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

// Each start of the streams finds the same short path: no start locks at a long latency, and a click
// stays well below what a talk can bear. The bounds leave room for a loaded machine (where even the
// server's own loopback spreads by tens of milliseconds); the streaming benchmark measures how close
// the starts lie on a quiet one.
TEST(LiveStreamLatency, AClickTakesTheSameTimeAcrossFiveStarts) {
    LiveAudioRig rig;
    test::ScriptedProcessor processor;
    AudioPlaybackEngine playback(rig.connection, processor, {patientWatchdog, patientWatchdog, 256});
    std::vector<double> medians;
    for (int start = 0; start < 5; ++start) {
        ASSERT_TRUE(playback.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok());
        // A probe of its own each time: a probe whose player ran dry once plays later from then on.
        ClickProbe probe(LiveAudioRig::microphoneSink, rig.virtualDevice.monitorSourceName());
        std::this_thread::sleep_for(1500ms);
        std::vector<double> times;
        for (int click = 0; click < 5; ++click) {
            if (const auto time = probe.roundTrip(3s)) {
                times.push_back(time->count());
            }
            std::this_thread::sleep_for(200ms);
        }
        playback.stopStreaming();
        ASSERT_FALSE(times.empty()) << "no click arrived in start " << start;
        std::sort(times.begin(), times.end());
        medians.push_back(times[times.size() / 2]);
    }
    std::sort(medians.begin(), medians.end());
    EXPECT_LT(medians.back() - medians.front(), 0.1) << ::testing::PrintToString(medians);
    EXPECT_LT(medians.back(), 0.2) << ::testing::PrintToString(medians);
}

// Streams started again after a loud voice carry nothing of it: a silent microphone is silent at the
// virtual microphone from the first block on.
TEST(LiveStreamLatency, SilenceInGivesSilenceOutAfterARestart) {
    LiveAudioRig rig;
    test::ScriptedProcessor processor;
    AudioPlaybackEngine playback(rig.connection, processor, {patientWatchdog, patientWatchdog, 256});
    const auto folder = rig.server.folder();
    ASSERT_EQ(ChildProcess::run({"sox", "-n", "-r", "44100", "-c", "1", (folder / "loud.wav").string(), "synth", "1.5",
                                 "square", "300", "vol", "0.9"}),
              0);
    ASSERT_TRUE(playback.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok());
    {
        ChildProcess loud({"paplay", "-d", LiveAudioRig::microphoneSink, (folder / "loud.wav").string()});
        std::this_thread::sleep_for(700ms);
        playback.stopStreaming();  // mid-voice: whatever waited in the buffers is left behind
        loud.waitFor(30s);
    }
    const auto recording = folder / "after-restart.wav";
    ChildProcess recorder(
        {"parecord", "-d", rig.virtualDevice.monitorSourceName(), "--file-format=wav", recording.string()});
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(playback.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok());
    std::this_thread::sleep_for(1500ms);
    recorder.stop(SIGINT);
    playback.stopStreaming();
    EXPECT_LT(peakOf(recording), 1e-3f);
}

}  // namespace
}  // namespace kestrane::audioagent
