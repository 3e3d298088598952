// What the agent's commands do to the sound on the virtual microphone, measured on a recording of it: the
// agent in this process on a real bus, streaming from a null-sink "microphone" through the engine, all on a
// private sound server.
#include "AgentOnBusRig.hpp"
#include "kestrane/audioagent/AudioDeviceEnumerator.hpp"
#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SynthesisedSignals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace kestrane::audioagent {
namespace {

namespace bus = agents::bus;
using nlohmann::json;
using testing::ChildProcess;
using namespace std::chrono_literals;

constexpr int kAnalysisRate = 16000;

std::int32_t deviceId(AudioDeviceEnumerator& enumerator, const std::string& uniqueId)
{
    for (const auto& device : enumerator.devices()) {
        if (device.uniqueDeviceId == uniqueId) return device.id;
    }
    throw std::runtime_error("no device " + uniqueId);
}

// Levels of successive 20 ms frames.
std::vector<double> frameLevels(const std::vector<float>& samples)
{
    constexpr std::size_t frame = kAnalysisRate / 50;
    std::vector<double> levels;
    for (std::size_t start = 0; start + frame <= samples.size(); start += frame) levels.push_back(dsp::testing::rms(samples.data() + start, frame));
    return levels;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0.0;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

class AgentLiveAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        rig = new testrig::AgentOnBusRig(
            [](testing::PrivatePulseAudio& sound) {
                sound.loadNullSink("microphone");
                sound.loadNullSink("headphones");
            },
            [](testing::PrivatePulseAudio& sound) { sound.keepAtLowLatency({"microphone", "headphones"}); });
        sound = &rig->sound;
        client = rig->client.get();

        PulseAudioConnection connection("live audio test");
        AudioDeviceEnumerator enumerator(connection);
        const json devices = {{"inputDeviceId", deviceId(enumerator, "microphone.monitor")},
                              {"virtualDeviceId", deviceId(enumerator, std::string(VirtualAudioDevice::sinkName))},
                              {"monitorDeviceId", deviceId(enumerator, "headphones")}};
        // The first commands may pass before the agent has finished its handshake.
        for (int attempt = 0; attempt < 40 && !streaming; ++attempt) streaming = client->request("StartAudioStreaming", devices, {}, 500ms);
    }

    static void TearDownTestSuite() { delete rig; }

    void SetUp() override
    {
        ASSERT_TRUE(streaming);
        ASSERT_FALSE(streaming->payload.contains("error")) << streaming->payload.dump();
    }

    // A tone made by sox, as a file of the sound server's folder.
    static std::string toneFile(const std::string& name, double seconds, int frequency, double level)
    {
        const auto path = (sound->folder() / name).string();
        EXPECT_EQ(ChildProcess::run({"sox", "-n", "-r", "48000", "-c", "1", path, "synth", std::to_string(seconds), "sine",
                                     std::to_string(frequency), "vol", std::to_string(level)}),
                  0);
        return path;
    }

    // Records the virtual microphone while `during` runs; the recording as mono samples at the analysis rate.
    static std::vector<float> recordVirtualMicrophone(const std::string& name, const std::function<void()>& during)
    {
        const auto wav = (sound->folder() / (name + ".wav")).string();
        ChildProcess recorder({"parecord", "-d", std::string(VirtualAudioDevice::sinkName) + ".monitor", "--file-format=wav", wav});
        std::this_thread::sleep_for(300ms);  // the recorder connects before the sound starts
        during();
        std::this_thread::sleep_for(300ms);  // the streams' latency: the end of the sound passes through
        recorder.stop(SIGINT);
        const ::ScratchFolder scratch;
        return testing::soxToFloats(scratch, "'" + wav + "'", kAnalysisRate, "");
    }

    static inline testrig::AgentOnBusRig* rig = nullptr;
    static inline testing::PrivatePulseAudio* sound = nullptr;
    static inline tools::BusClient* client = nullptr;
    static inline std::optional<bus::Message> streaming;
};

std::vector<std::int32_t> statesOf(const std::vector<bus::Message>& events, const std::string& soundId)
{
    std::vector<std::int32_t> states;
    for (const auto& event : events) {
        if (event.payload["object"]["id"] == soundId) states.push_back(event.payload["object"]["state"].get<std::int32_t>());
    }
    return states;
}

TEST_F(AgentLiveAudio, APlayedSoundIsHeardOnTheVirtualMicrophoneAndReportsItsStatesInOrder)
{
    const auto tone = toneFile("tone.wav", 1.5, 440, 0.5);
    constexpr std::int32_t stopped = 5;
    std::vector<std::int32_t> states;
    const auto recording = recordVirtualMicrophone("sound", [&] {
        const auto reply = client->request("playSound", {{"id", "tone"}, {"path", tone}, {"sendToVAC", true}}, {}, 10s);
        ASSERT_TRUE(reply);
        ASSERT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
        for (std::size_t seen = 1; seen < 20; ++seen) {
            states = statesOf(client->waitForEvents("soundStateChanged", seen, 10s), "tone");
            if (!states.empty() && states.back() == stopped) break;
        }
    });

    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), 0);  // created
    EXPECT_EQ(states.back(), stopped);
    EXPECT_NE(std::find(states.begin(), states.end(), 2), states.end());  // playing
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << ::testing::PrintToString(states);

    const auto levels = frameLevels(recording);
    EXPECT_LT(percentile(levels, 0.05), 0.01);  // silence around the sound: the microphone is quiet
    EXPECT_GT(percentile(levels, 0.95), 0.1);
    std::vector<float> loudest;
    for (std::size_t frame = 0; frame < levels.size(); ++frame) {
        if (levels[frame] > 0.1) loudest.insert(loudest.end(), recording.begin() + frame * 320, recording.begin() + (frame + 1) * 320);
    }
    EXPECT_NEAR(dsp::testing::dominantFrequency(loudest, kAnalysisRate, 100, 2000), 440.0, 15.0);
}

TEST_F(AgentLiveAudio, TheStreamingGainChangesTheRecordedLevel)
{
    const auto tone = toneFile("microphone-tone.wav", 2.0, 660, 0.4);
    const auto levelWithGain = [&](double gain) {
        const auto reply = client->request("SetVolumeGain", {{"type", "streaming"}, {"value", gain}}, {}, 10s);
        EXPECT_TRUE(reply && !reply->payload.contains("error"));
        const auto recording = recordVirtualMicrophone("gain-" + std::to_string(gain), [&] {
            ChildProcess player({"paplay", "-d", "microphone", tone});
            EXPECT_EQ(player.waitFor(30s), 0);
        });
        return percentile(frameLevels(recording), 0.9);
    };

    const double unity = levelWithGain(1.0);
    const double quarter = levelWithGain(0.25);
    ASSERT_GT(unity, 0.1) << "the microphone's tone does not reach the virtual microphone";
    EXPECT_NEAR(dsp::testing::toDb(quarter / unity), dsp::testing::toDb(0.25), 1.5) << unity << " and " << quarter;
}

}  // namespace
}  // namespace kestrane::audioagent
