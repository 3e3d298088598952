#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/sdk/KstrResult.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

namespace kestrane::audioagent {
namespace audio_processing_engine_test {

const std::string tubeVoice =
    R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "main"}}]}}})";

struct Selected {
    std::string voice;
    nlohmann::json metrics;
};

class RecordingListener : public IAudioProcessingListener {
public:
    void onVoiceSelected(const std::string& voiceId, const nlohmann::json& metrics) override {
        selected.push_back({voiceId, metrics});
    }
    void onVoiceParameterModified(const std::string&, const std::string&, float, float,
                                  const nlohmann::json&) override {
        ++parameterChanges;
    }
    void onSoundStateChanged(const std::string&, std::int32_t, const nlohmann::json&) override {}

    std::vector<Selected> selected;
    int parameterChanges = 0;
};

class AudioProcessingEngineTest : public ::testing::Test {
protected:
    AudioProcessingEngineTest() { engine_.setListener(&listener_); }

    AudioProcessingEngine engine_;
    RecordingListener listener_;
};

TEST_F(AudioProcessingEngineTest, EveryGainIsSetAndReadThroughItsOwnType) {
    const std::vector<std::pair<VolumeGainType, float>> cases{{VolumeGainType::input, 0.25f},
                                                              {VolumeGainType::monitor, 0.5f},
                                                              {VolumeGainType::streaming, 0.75f},
                                                              {VolumeGainType::voiceChanger, 0.125f}};
    for (const auto& [type, value] : cases) {
        ASSERT_TRUE(engine_.setVolumeGain(type, value).ok());
    }
    for (const auto& [type, value] : cases) {
        const auto read = engine_.getVolumeGain(type);
        ASSERT_TRUE(read.ok()) << read.error().description;
        EXPECT_FLOAT_EQ(read.value(), value) << static_cast<int>(type);
    }
    EXPECT_EQ(engine_.getVolumeGain(static_cast<VolumeGainType>(7)).error().code,
              static_cast<int>(ErrorCode::InvalidValue));
}

TEST_F(AudioProcessingEngineTest, ContentPathMustExistAndIsKeptOnlyWhenItDoes) {
    EXPECT_TRUE(engine_.contentPath().empty());
    const ScratchFolder folder;
    const auto missing = engine_.setContentPath(folder.path() / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), Error(ErrorCode::PathNotFound, "Path doesn't exist"));
    EXPECT_TRUE(engine_.contentPath().empty());

    ASSERT_TRUE(engine_.setContentPath(folder.path()).ok());
    EXPECT_EQ(engine_.contentPath(), folder.path());
}

TEST_F(AudioProcessingEngineTest, LoadedVoiceBecomesCurrentAndIsAnnouncedWithItsMetrics) {
    const nlohmann::json metrics{{"source", "test"}};
    const auto loaded = engine_.loadVoice("robot", "asset-1", tubeVoice, "", std::nullopt, metrics);
    ASSERT_TRUE(loaded.ok()) << loaded.error().description;
    ASSERT_EQ(listener_.selected.size(), 1u);
    EXPECT_EQ(listener_.selected[0].voice, "robot");
    EXPECT_EQ(listener_.selected[0].metrics, metrics);
    EXPECT_EQ(engine_.getCurrentVoice().value(), "robot");
    const auto parameters = engine_.getVoiceParameters();
    ASSERT_TRUE(parameters.ok()) << parameters.error().description;
    EXPECT_FALSE(parameters.value().is_discarded());
}

// Each parameter is described with what its voice declares, under the names the agent's callers read.
TEST_F(AudioProcessingEngineTest, VoiceParametersCarryTheirDeclaredRangesDefaultsAndChoices) {
    const std::string voice = R"({"voice": {"parameters": {"items": [
        {"type": "FAudioParameter", "attributes": {"ID": "Shift", "default": 0.1, "input": -0.25, "min": -0.5,
                                                    "max": 0.5, "exposed": 1}},
        {"type": "VAudioParameterSelector", "attributes": {"ID": "Mode", "input": 1, "min": 0, "max": 2, "displayType": 2,
                                                    "choices": "soft|hard|wild", "exposed": 1}}]},
        "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "main"}}]}}})";
    ASSERT_TRUE(engine_.loadVoice("declared", "asset", voice, "", std::nullopt, {}).ok());
    const auto parameters = engine_.getVoiceParameters();
    ASSERT_TRUE(parameters.ok()) << parameters.error().description;
    const auto& described = parameters.value();
    ASSERT_EQ(described.size(), 2u) << described.dump();
    const auto& shift = described[0]["Shift"];
    EXPECT_FLOAT_EQ(shift["minvalue"].get<float>(), -0.5f) << described.dump();
    EXPECT_FLOAT_EQ(shift["maxvalue"].get<float>(), 0.5f);
    EXPECT_FLOAT_EQ(shift["default"].get<float>(), 0.1f);
    EXPECT_FLOAT_EQ(shift["value"].get<float>(), -0.25f);
    EXPECT_EQ(shift["typeController"], 0);
    EXPECT_TRUE(shift["displayNormalized"].is_number());
    EXPECT_FALSE(shift.contains("listOfKeys"));
    const auto& mode = described[1]["Mode"];
    EXPECT_EQ(mode["typeController"], 2) << described.dump();
    EXPECT_EQ(mode["listOfKeys"], (nlohmann::json{"soft", "hard", "wild"}));
    EXPECT_FLOAT_EQ(mode["maxvalue"].get<float>(), 2.0f);
}

TEST_F(AudioProcessingEngineTest, EngineFailuresComeBackWithTheirCodeAndText) {
    const auto broken = engine_.loadVoice("broken", "asset", "this is no voice", "", std::nullopt, {});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().code, KSTR_VOICE_LOAD_FAILED);
    EXPECT_EQ(broken.error().description.rfind("Can't load the voice=broken, error_code=-10", 0), 0u)
        << broken.error().description;

    // A voice whose listed parameter fails stays loaded but does not become the current one.
    const auto withParameter = engine_.loadVoice("tube", "asset", tubeVoice, "",
                                                 AudioProcessingEngine::VoiceParameterList{{"nothing", 0.5f}}, {});
    ASSERT_FALSE(withParameter.ok());
    EXPECT_EQ(withParameter.error().description.rfind("Can't set voiceParam=nothing, error_code=", 0), 0u);
    EXPECT_TRUE(listener_.selected.empty());
    const auto current = engine_.getCurrentVoice();
    ASSERT_TRUE(current.ok());
    EXPECT_NE(current.value(), "tube");

    const auto parameter = engine_.setVoiceParameter("nothing", 1.0f, {});
    ASSERT_FALSE(parameter.ok());
    EXPECT_EQ(parameter.error().description.rfind("Can't get voiceParam=nothing , error_code=", 0), 0u);
    EXPECT_EQ(listener_.parameterChanges, 0);

    PlaySoundSettings sound{"bell", std::nullopt, "bell.wav", {}};
    const auto played = engine_.playSound(sound, {});
    ASSERT_FALSE(played.ok());
    EXPECT_EQ(played.error().description.rfind("Can't play the sound=bell, error_code=", 0), 0u);
}

TEST_F(AudioProcessingEngineTest, AiXrunsAreEmptyWhileNoAiVoiceRuns) {
    const auto xruns = engine_.getAiNodeXruns();
    ASSERT_TRUE(xruns.ok());
    EXPECT_TRUE(xruns.value().overruns.empty());
    EXPECT_TRUE(xruns.value().dropouts.empty());
}

TEST_F(AudioProcessingEngineTest, BlocksOfOneOrTwoChannelsPassThroughTheEngine) {
    std::vector<float> left(256, 0.25f);
    std::vector<float> right(256, -0.25f);
    std::vector<float> outLeft(256);
    std::vector<float> outRight(256);
    float* channels[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    ASSERT_EQ(engine_.setSampleRate(48000), 0);
    for (std::size_t count : {1u, 2u}) {
        EXPECT_EQ(engine_.process(channels, count, 256), 0);
        EXPECT_EQ(engine_.readStreamingOutput(channels, outputs, count, 256), 0);
        EXPECT_EQ(engine_.readMonitorOutput(channels, outputs, count, 256), 0);
    }
    EXPECT_EQ(engine_.process(channels, 3, 256), KSTR_INVALID_ARGUMENT);
}

// The level of a tone streamed through the engine, once its first blocks have passed.
double streamedLevel(AudioProcessingEngine& engine) {
    std::vector<float> input = dsp::testing::sine(1000.0, 48000, 256 * 16);
    std::vector<float> output(input.size());
    for (std::size_t start = 0; start < input.size(); start += 256) {
        float* block[] = {input.data() + start};
        float* out[] = {output.data() + start};
        EXPECT_EQ(engine.process(block, 1, 256), 0);
        EXPECT_EQ(engine.readStreamingOutput(block, out, 1, 256), 0);
    }
    return dsp::testing::rms(output.data() + output.size() / 2, output.size() / 2);
}

TEST_F(AudioProcessingEngineTest, ASetGainAppliesToTheStreamedBlocks) {
    ASSERT_EQ(engine_.setSampleRate(48000), 0);
    const double unity = streamedLevel(engine_);
    ASSERT_GT(unity, 0.1);
    const struct {
        VolumeGainType type;
        float gain;
    } cases[] = {{VolumeGainType::streaming, 0.25f}, {VolumeGainType::input, 0.5f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(engine_.setVolumeGain(c.type, c.gain).ok());
        EXPECT_NEAR(streamedLevel(engine_) / unity, c.gain, 0.02) << static_cast<int>(c.type);
        ASSERT_TRUE(engine_.setVolumeGain(c.type, 1.0f).ok());
    }
}

// A sound that ended in the engine while the report of its end has not yet reached the controller (the
// update task delivers reports; here it runs only once, at the start) still plays again when pressed.
TEST(AudioProcessingEngineSounds, ASoundPlaysAgainWhenPressedBeforeItsEndWasReported) {
    AudioProcessingEngine engine(std::chrono::hours(1));
    ASSERT_EQ(engine.setSampleRate(48000), 0);
    const ScratchFolder folder;
    const auto tone = folder.path() / "short.wav";
    writeFloatWav(tone, 1, 48000, dsp::testing::sine(1000.0, 48000, 4800, 0.5f));
    PlaySoundSettings settings;
    settings.id = "short";
    settings.path = tone;
    // The level the engine streams over `blocks` blocks of silence from the microphone.
    const auto streamed = [&](int blocks) {
        std::vector<float> input(256), output(256 * static_cast<std::size_t>(blocks));
        for (int b = 0; b < blocks; ++b) {
            std::fill(input.begin(), input.end(), 0.0f);
            float* block[] = {input.data()};
            float* out[] = {output.data() + 256 * b};
            EXPECT_EQ(engine.process(block, 1, 256), 0);
            EXPECT_EQ(engine.readStreamingOutput(block, out, 1, 256), 0);
        }
        return dsp::testing::rms(output.data(), output.size());
    };

    for (int press = 1; press <= 2; ++press) {
        const auto played = engine.playSound(settings, nullptr);
        ASSERT_TRUE(played.ok()) << "press " << press << ": " << played.error().description;
        EXPECT_GT(streamed(40), 0.05) << "press " << press;  // 0.1 s of tone within 0.2 s
        EXPECT_LT(streamed(10), 1e-4) << "press " << press;  // it has ended
    }
}

// The play states of each sound, as the listener heard them.
class PlayStateListener : public RecordingListener {
public:
    void onSoundStateChanged(const std::string& soundId, std::int32_t state, const nlohmann::json&) override {
        std::lock_guard lock(mutex_);
        states_[soundId].push_back(state);
    }
    std::vector<std::int32_t> statesOf(const std::string& soundId) {
        std::lock_guard lock(mutex_);
        return states_[soundId];
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::int32_t>> states_;
};

// A sound reports that it plays however soon after the press the engine reports it: here the engine's blocks
// and the delivery of its reports go on without a pause beside the presses, as on a machine whose audio
// thread runs while the thread that pressed waits for the processor.
TEST(AudioProcessingEngineSounds, EveryPressedSoundReportsThatItPlays) {
    constexpr std::int32_t playing = 2;
    constexpr std::int32_t stopped = 5;
    constexpr int presses = 1000;
    AudioProcessingEngine engine(std::chrono::hours(1));
    PlayStateListener listener;
    engine.setListener(&listener);
    ASSERT_EQ(engine.setSampleRate(48000), 0);
    const ScratchFolder folder;
    const auto tone = folder.path() / "blip.wav";
    writeFloatWav(tone, 1, 48000, dsp::testing::sine(1000.0, 48000, 960, 0.5f));
    const std::jthread audio([&](const std::stop_token& stop) {
        std::vector<float> input(256), output(256);
        while (!stop.stop_requested()) {
            std::fill(input.begin(), input.end(), 0.0f);
            float* block[] = {input.data()};
            float* out[] = {output.data()};
            engine.process(block, 1, 256);
            engine.readStreamingOutput(block, out, 1, 256);
            kstrUpdateAudioEngine();
        }
    });
    // One sound at a time, each press once the one before has ended.
    for (int press = 0; press < presses; ++press) {
        PlaySoundSettings settings;
        settings.id = "blip" + std::to_string(press);
        settings.path = tone;
        ASSERT_TRUE(engine.playSound(settings, nullptr).ok()) << settings.id;
        ASSERT_TRUE(testing::eventually([&] {
            const auto states = listener.statesOf(settings.id);
            return std::find(states.begin(), states.end(), stopped) != states.end();
        })) << settings.id
            << " ended";
    }
    for (int press = 0; press < presses; ++press) {
        const std::string id = "blip" + std::to_string(press);
        const auto states = listener.statesOf(id);
        EXPECT_NE(std::find(states.begin(), states.end(), playing), states.end())
            << id << ": " << ::testing::PrintToString(states);
    }
}

TEST(AudioProcessingEngineLifetime, OnlyOneEngineLivesAtATime) {
    AudioProcessingEngine first;
    EXPECT_THROW(AudioProcessingEngine second, std::runtime_error);
}

}  // namespace audio_processing_engine_test
}  // namespace kestrane::audioagent

namespace kestrane::audioagent {
namespace audio_processing_engine_test {

TEST_F(AudioProcessingEngineTest, LoadedVoiceTransformsTheStreamedBlocks) {
    const std::string higher = R"({"voice": {"graph": {"items": [
        {"type": "FAudioNodeTube", "attributes": {"ID": "main"}, "items": [
          {"type": "FAudioNodePitchN", "attributes": {"ID": "pitch", "shift": 0.4, "window": 512}}]}]}}})";
    ASSERT_EQ(engine_.setSampleRate(48000), 0);
    ASSERT_TRUE(engine_.loadVoice("higher", "higher", higher, "", std::nullopt, {}).ok());
    std::vector<float> input = dsp::testing::sine(200.0, 48000, 48000);
    std::vector<float> output(input.size());
    for (std::size_t start = 0; start + 256 <= input.size(); start += 256) {
        float* block[] = {input.data() + start};
        float* out[] = {output.data() + start};
        ASSERT_EQ(engine_.process(block, 1, 256), 0);
        ASSERT_EQ(engine_.readStreamingOutput(block, out, 1, 256), 0);
    }
    const std::vector<float> tail(output.begin() + 24000, output.end());
    EXPECT_NEAR(dsp::testing::dominantFrequency(tail, 48000, 100, 500), 280.0, 20.0);
}

}  // namespace audio_processing_engine_test
}  // namespace kestrane::audioagent
