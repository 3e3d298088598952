#include "LiveAudioRig.hpp"
#include "ScriptedProcessor.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SoundFileSamples.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr double toneHz = 220.0;
constexpr int analysisRate = 48000;
constexpr std::size_t window = 4800;  // 100 ms
// A break at every 256-frame block (5.3 ms at 48 kHz) is heard as a buzz at 187.5 Hz and its harmonics.
constexpr double blockHz = analysisRate / 256.0;

// A loaded machine may hold the callbacks up for a while: the watchdog is not what these tests are about.
const StreamWatchdogConfig patientWatchdog{10000, 300};

// The mean amplitude of `hz` over the recording's 100 ms windows, the first one left out (the recorder's start).
double meanAmplitude(const std::vector<float>& samples, double hz) {
    double sum = 0.0;
    int windows = 0;
    for (std::size_t start = window; start + window <= samples.size(); start += window, ++windows) {
        sum += dsp::testing::windowedAmplitude(samples, start, window, hz, analysisRate);
    }
    return windows == 0 ? 0.0 : sum / windows;
}

struct GraphCycle {
    const char* what;
    int quantumAtStart;  // frames; 0: the streams' own
    int quantumAfterwards;
};

// PipeWire runs its graph in cycles of one quantum, the shortest latency its streams ask for unless the
// machine sets one. A stream that starts while the graph runs at a longer cycle than it asked for (a
// takeover whose virtual microphone only a recorder at its default latency held, a machine set to a long
// quantum) gets a larger buffer from the server, and a graph at long cycles reads that buffer a cycle at a
// time and hands over capture the same way. In every such case the virtual microphone carries the
// microphone as it is: the tone at its level, and no buzz of a break at every block.
TEST(PipeWireGraphCycle, TheVirtualMicrophoneCarriesTheMicrophoneCleanAtAnyCycle) {
    LiveAudioRig rig(testing::SoundServerKind::PipeWire);
    test::ScriptedProcessor processor;
    AudioPlaybackEngine playback(rig.connection, processor, {patientWatchdog, patientWatchdog, 256});
    const auto folder = rig.server.folder();
    const auto tone = folder / "tone.wav";
    ASSERT_EQ(ChildProcess::run({"sox", "-n", "-r", "48000", "-c", "1", tone.string(), "synth", "120", "sine",
                                 std::to_string(toneHz), "vol", "0.3"}),
              0);
    ChildProcess microphone({"paplay", "-d", LiveAudioRig::microphoneSink, tone.string()});
    const std::vector<GraphCycle> cycles{
        {"a quantum of 2048 frames from before the start on", 2048, 2048},
        {"2048 frames while the streams start, then the streams' own", 2048, 0},
        {"the streams' own at the start, then 2048 frames", 0, 2048},
    };
    int recordings = 0;
    for (const auto& cycle : cycles) {
        SCOPED_TRACE(cycle.what);
        rig.server.forceQuantum(cycle.quantumAtStart);
        ASSERT_TRUE(playback.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok());
        std::this_thread::sleep_for(1s);
        rig.server.forceQuantum(cycle.quantumAfterwards);
        std::this_thread::sleep_for(1s);
        const auto heard = folder / ("heard-" + std::to_string(recordings) + ".wav");
        const auto played = folder / ("played-" + std::to_string(recordings++) + ".wav");
        {
            ChildProcess heardRecorder({"parecord", "--latency-msec=10", "-d", rig.virtualDevice.monitorSourceName(),
                                        "--file-format=wav", heard.string()});
            ChildProcess playedRecorder({"parecord", "--latency-msec=10", "-d",
                                         LiveAudioRig::monitorOf(LiveAudioRig::microphoneSink), "--file-format=wav",
                                         played.string()});
            std::this_thread::sleep_for(3s);
            heardRecorder.stop(SIGINT);
            playedRecorder.stop(SIGINT);
        }
        playback.stopStreaming();
        const auto heardSamples = testing::soundFileSamples(heard, analysisRate);
        const double microphoneTone = meanAmplitude(testing::soundFileSamples(played, analysisRate), toneHz);
        ASSERT_GT(microphoneTone, 0.1) << "the microphone's tone was not recorded";
        const double heardTone = meanAmplitude(heardSamples, toneHz);
        double buzz = 0.0;
        for (int harmonic = 1; harmonic <= 3; ++harmonic) {
            buzz = std::max(buzz, meanAmplitude(heardSamples, harmonic * blockHz));
        }
        EXPECT_GT(heardTone, 0.7 * microphoneTone) << "the microphone's tone " << microphoneTone;
        EXPECT_LT(buzz, 0.1 * microphoneTone) << "the microphone's tone " << microphoneTone;
    }
    rig.server.forceQuantum(0);
}

}  // namespace
}  // namespace kestrane::audioagent
