// What the agent's commands do to the sound on the virtual microphone, measured on recordings of it: the
// agent in this process on a real bus, streaming from the live rig's "microphone" through the engine, all
// on a private sound server.
#include "AgentOnBusRig.hpp"
#include "LiveAudioRig.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SpeakingPitch.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"
#include "kestrane/testing/SynthesisedSignals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace kestrane::audioagent {
namespace {

namespace bus = agents::bus;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kAnalysisRate = 16000;
constexpr std::size_t kFrame = kAnalysisRate / 50;  // 20 ms

std::vector<float> samplesOf(const std::filesystem::path& wav) {
    const ::ScratchFolder scratch;
    return testing::soxToFloats(scratch, "'" + wav.string() + "'", kAnalysisRate, "");
}

// Levels of successive 20 ms frames.
std::vector<double> frameLevels(const std::vector<float>& samples) {
    std::vector<double> levels;
    for (std::size_t start = 0; start + kFrame <= samples.size(); start += kFrame)
        levels.push_back(dsp::testing::rms(samples.data() + start, kFrame));
    return levels;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0.0;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// Speech pitch, 1.4 times the speaker's, through a window long enough for a speaking voice's periods.
const std::string higherVoice = R"({"voice": {"graph": {"items": [
    {"type": "FAudioNodeTube", "attributes": {"ID": "main"}, "items": [
      {"type": "FAudioNodePitchN", "attributes": {"ID": "pitch", "shift": 0.4, "window": 4096}}]}]}}})";

bool answeredWithoutError(const std::optional<bus::Message>& reply) {
    return reply && !reply->payload.contains("error");
}

// Plays into the rig's microphone while recording the virtual microphone; the recording at the analysis rate.
std::vector<float> throughTheAgent(LiveAudioRig& live, const std::vector<float>& microphone) {
    return samplesOf(live.server.playWhileRecording(LiveAudioRig::microphoneSink, microphone, kAnalysisRate,
                                                    {live.virtualDevice.monitorSourceName()})[0]);
}

// Streams the rig's microphone through the agent into the virtual microphone, monitored on its headphones.
std::optional<bus::Message> streamThroughTheAgent(LiveAudioRig& live, tools::BusClient& client) {
    const json devices = {{"inputDeviceId", live.microphoneId()},
                          {"virtualDeviceId", live.virtualMicrophoneId()},
                          {"monitorDeviceId", live.headphonesId()}};
    // The first commands may pass before the agent has finished its handshake. Each repeat restarts the
    // streams, so every attempt waits long enough for a busy machine to open them and answer.
    std::optional<bus::Message> streaming;
    for (int attempt = 0; attempt < 4 && !streaming; ++attempt)
        streaming = client.request("StartAudioStreaming", devices, {}, 10s);
    return streaming;
}

// Speech on the microphone reaches the virtual microphone at its own pitch, and after a selectVoice carrying
// a higher voice in its raw data part, at that voice's pitch.
void expectTheHigherVoiceOnTheVirtualMicrophone(LiveAudioRig& live, tools::BusClient& client) {
    const std::vector<float> speech = testing::spokenPhrase(
        "Hello there. This is the microphone of the agent, heard on the virtual microphone.", kAnalysisRate, 0.5, 0.5);
    ASSERT_FALSE(speech.empty()) << "espeak-ng or sox is missing";
    const double spoken = testing::speakingPitch(speech, kAnalysisRate);
    ASSERT_GT(spoken, 0.0);

    const double before = testing::speakingPitch(throughTheAgent(live, speech), kAnalysisRate);
    ASSERT_TRUE(answeredWithoutError(client.request(
        "selectVoice", {{"id", "higher"}}, {std::vector<std::uint8_t>(higherVoice.begin(), higherVoice.end())}, 20s)));
    const double after = testing::speakingPitch(throughTheAgent(live, speech), kAnalysisRate);

    EXPECT_NEAR(before / spoken, 1.0, 0.1) << "spoken " << spoken << " Hz, before " << before << " Hz";
    EXPECT_NEAR(after / spoken, 1.4, 0.15) << "spoken " << spoken << " Hz, after " << after << " Hz";
}

class AgentLiveAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        live = new LiveAudioRig();
        rig = new testrig::AgentOnBusRig();
        client = rig->client.get();
        streaming = streamThroughTheAgent(*live, *client);
    }

    static void TearDownTestSuite() {
        delete rig;
        delete live;
    }

    void SetUp() override {
        ASSERT_TRUE(answeredWithoutError(streaming)) << (streaming ? streaming->payload.dump() : "no answer");
    }

    static std::vector<float> throughTheAgent(const std::vector<float>& microphone) {
        return audioagent::throughTheAgent(*live, microphone);
    }

    static inline LiveAudioRig* live = nullptr;
    static inline testrig::AgentOnBusRig* rig = nullptr;
    static inline tools::BusClient* client = nullptr;
    static inline std::optional<bus::Message> streaming;
};

std::vector<std::int32_t> statesOf(const std::vector<bus::Message>& events, const std::string& soundId) {
    std::vector<std::int32_t> states;
    for (const auto& event : events) {
        if (event.payload["object"]["id"] == soundId)
            states.push_back(event.payload["object"]["state"].get<std::int32_t>());
    }
    return states;
}

TEST_F(AgentLiveAudio, APlayedSoundIsHeardOnTheVirtualMicrophoneAndReportsItsStatesInOrder) {
    const std::string tone = (live->server.folder() / "tone.wav").string();
    ASSERT_EQ(testing::ChildProcess::run(
                  {"sox", "-n", "-r", "48000", "-c", "1", tone, "synth", "1", "sine", "440", "vol", "0.5"}),
              0);
    constexpr std::int32_t stopped = 5;
    std::optional<bus::Message> reply;
    std::vector<std::int32_t> states;
    // The command goes out while the quiet microphone is recorded through the agent.
    std::thread command([&] {
        std::this_thread::sleep_for(500ms);
        reply = client->request("playSound", {{"id", "tone"}, {"path", tone}, {"sendToVAC", true}}, {}, 10s);
        for (std::size_t seen = 1; seen < 20; ++seen) {
            states = statesOf(client->waitForEvents("soundStateChanged", seen, 10s), "tone");
            if (!states.empty() && states.back() == stopped)
                break;
        }
    });
    const auto recording = throughTheAgent(std::vector<float>(3 * kAnalysisRate, 0.0f));
    command.join();

    ASSERT_TRUE(answeredWithoutError(reply)) << (reply ? reply->payload.dump() : "no answer");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), 0);  // created
    EXPECT_EQ(states.back(), stopped);
    EXPECT_NE(std::find(states.begin(), states.end(), 2), states.end());  // playing
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << ::testing::PrintToString(states);

    const auto levels = frameLevels(recording);
    EXPECT_LT(percentile(levels, 0.05), 0.01);  // quiet around the sound
    EXPECT_GT(percentile(levels, 0.95), 0.1);
    std::vector<float> loud;
    for (std::size_t frame = 0; frame < levels.size(); ++frame) {
        if (levels[frame] > 0.1)
            loud.insert(loud.end(), recording.begin() + frame * kFrame, recording.begin() + (frame + 1) * kFrame);
    }
    EXPECT_NEAR(dsp::testing::dominantFrequency(loud, kAnalysisRate, 300, 600), 440.0, 10.0);
}

// Pressing a sound again is the soundboard's everyday use. With the default reproduction mode a press
// after the sound ended plays it again, and a press while it plays stops it, after which the next press
// plays it again.
TEST_F(AgentLiveAudio, ASoundIdPlaysAgainAfterItEndedAndAPressWhileItPlaysStopsIt) {
    constexpr std::int32_t playing = 2;
    constexpr std::int32_t stopped = 5;
    const auto makeTone = [&](const std::string& name, const char* seconds) {
        const std::string path = (live->server.folder() / name).string();
        EXPECT_EQ(testing::ChildProcess::run(
                      {"sox", "-n", "-r", "48000", "-c", "1", path, "synth", seconds, "sine", "440", "vol", "0.2"}),
                  0);
        return path;
    };
    const std::string shortTone = makeTone("replayed.wav", "0.2");
    const std::string longTone = makeTone("pressed-twice.wav", "30");
    const auto press = [&](const std::string& id, const std::string& path) {
        const auto reply = client->request("playSound", {{"id", id}, {"path", path}}, {}, 10s);
        return answeredWithoutError(reply) ? std::string() : (reply ? reply->payload.dump() : "no answer");
    };
    // Waits until the sound has reported `state` `times` times in all.
    const auto reported = [&](const std::string& id, std::int32_t state, std::size_t times) {
        return testing::eventually(
            [&] {
                const auto states = statesOf(client->events("soundStateChanged"), id);
                return static_cast<std::size_t>(std::count(states.begin(), states.end(), state)) >= times;
            },
            20s);
    };

    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_EQ(press("replayed", shortTone), "") << "press " << round;
        ASSERT_TRUE(reported("replayed", stopped, round)) << "press " << round;
    }

    ASSERT_EQ(press("pressed-twice", longTone), "");
    ASSERT_TRUE(reported("pressed-twice", playing, 1));
    ASSERT_EQ(press("pressed-twice", longTone), "");
    ASSERT_TRUE(reported("pressed-twice", stopped, 1));
    ASSERT_EQ(press("pressed-twice", longTone), "");
    ASSERT_TRUE(reported("pressed-twice", playing, 2));
    EXPECT_EQ(press("pressed-twice", longTone), "");
    EXPECT_TRUE(reported("pressed-twice", stopped, 2));
}

TEST_F(AgentLiveAudio, TheStreamingGainChangesTheRecordedLevel) {
    const auto tone = dsp::testing::sine(660.0, kAnalysisRate, 2 * kAnalysisRate, 0.4f);
    const auto levelWithGain = [&](double gain) {
        EXPECT_TRUE(
            answeredWithoutError(client->request("SetVolumeGain", {{"type", "streaming"}, {"value", gain}}, {}, 10s)));
        return percentile(frameLevels(throughTheAgent(tone)), 0.9);
    };

    const double unity = levelWithGain(1.0);
    const double quarter = levelWithGain(0.25);
    ASSERT_GT(unity, 0.1) << "the microphone's tone does not reach the virtual microphone";
    EXPECT_NEAR(dsp::testing::toDb(quarter / unity), dsp::testing::toDb(0.25), 1.5) << unity << " and " << quarter;
}

TEST_F(AgentLiveAudio, ASelectedVoiceChangesThePitchOnTheVirtualMicrophone) {
    expectTheHigherVoiceOnTheVirtualMicrophone(*live, *client);
}

// The same path on PipeWire's PulseAudio server, with its session manager.
TEST(AgentLiveAudioOnPipeWire, ASelectedVoiceChangesThePitchOnTheVirtualMicrophone) {
    LiveAudioRig live(testing::SoundServerKind::PipeWire);
    testrig::AgentOnBusRig rig;
    const auto streaming = streamThroughTheAgent(live, *rig.client);
    ASSERT_TRUE(answeredWithoutError(streaming)) << (streaming ? streaming->payload.dump() : "no answer");
    expectTheHigherVoiceOnTheVirtualMicrophone(live, *rig.client);
}

}  // namespace
}  // namespace kestrane::audioagent
