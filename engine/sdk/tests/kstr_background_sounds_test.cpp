// The background-sounds switch: the sounds a voice plays beneath itself go silent and come back, while the
// voice's own processing of the microphone stays as it was.
#include "KstrSession.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace kstr_background_sounds_test {

namespace measure = kestrane::dsp::testing;

constexpr int rate = 48000;
constexpr int blockFrames = 480;
constexpr double microphoneHz = 220.0;
constexpr double microphoneAmplitude = 0.4;
constexpr double backgroundHz = 1000.0;
// Child A halves the microphone: the voice's own processing.
constexpr double voiceGain = 0.5;

// The voice: the halved microphone, with a sound node beneath it.
std::string voiceOver(const std::string& soundNode) {
    return R"({"voice": {"graph": {"items": [{"type": "FAudioNodeMix", "items": [
      {"type": "FAudioNodeVolume", "attributes": {"volume": 0.5}},
      )" + soundNode +
           "]}]}}}";
}

struct SoundNode {
    const char* what;
    std::string description;
};

const SoundNode soundNodes[] = {
    {"sound-file node", R"({"type": "FAudioNodeWav", "attributes": {"file": "tone.wav", "loop": 1}})"},
    {"playlist item", R"({"type": "VAudioNodePlaylist", "items": [
        {"type": "FilePlayer", "attributes": {"file": "tone.wav", "plays": 4}}]})"},
    {"sampler item", R"({"type": "VAudioNodeSampler", "attributes": {"selection": 1, "play": 1}, "items": [
        {"type": "FilePlayer", "attributes": {"file": "tone.wav"}}]})"},
};

// The engine on a steady microphone tone, block by block as an audio callback runs it.
class Microphone {
public:
    std::vector<float> process(int blocks) {
        std::vector<float> output;
        std::vector<float> block(blockFrames);
        for (int b = 0; b < blocks; ++b) {
            for (float& sample : block) {
                sample = static_cast<float>(microphoneAmplitude * std::sin(2.0 * M_PI * microphoneHz *
                                                                           static_cast<double>(position_++) / rate));
            }
            kstrProcessMonoBuffer(block.data(), blockFrames);
            output.insert(output.end(), block.begin(), block.end());
        }
        return output;
    }

private:
    std::size_t position_ = 0;
};

double amplitudeAt(const std::vector<float>& samples, double hz) {
    return 2.0 * std::abs(measure::spectrumAt(samples, hz, rate)) / static_cast<double>(samples.size());
}

class KstrBackgroundSounds : public KstrSession {
protected:
    void loadVoiceOver(const std::string& soundNode, double toneSeconds) {
        writeFloatWav(folder.path() / "tone.wav", 1, rate,
                      measure::sine(backgroundHz, rate, static_cast<std::size_t>(toneSeconds * rate)));
        ASSERT_EQ(kstrSetSampleRate(static_cast<float>(rate)), 0);
        ASSERT_EQ(kstrSetContentPath(folder.path().c_str()), 0);
        ASSERT_EQ(kstrLoadVoice("background", voiceOver(soundNode).c_str(), ""), 0);
    }

    ScratchFolder folder;
    Microphone microphone;
};

// Measured over whole blocks after the first few of each state, so a sound's fade-in is not measured.
TEST_F(KstrBackgroundSounds, OffSilencesTheVoicesSoundsAndOnBringsThemBackUnderAnUnchangedVoice) {
    for (const SoundNode& node : soundNodes) {
        SCOPED_TRACE(node.what);
        ASSERT_EQ(kstrDeinit(), 0);
        ASSERT_EQ(kstrInit(), 0);
        bool enabled = false;
        ASSERT_EQ(kstrAreBackgroundSoundsEnabled(&enabled), 0);
        EXPECT_TRUE(enabled) << "on at start";
        loadVoiceOver(node.description, 2.0);
        microphone.process(5);
        const std::vector<float> on = microphone.process(20);
        EXPECT_GT(amplitudeAt(on, backgroundHz), 0.3) << "the sound is not heard at start";

        ASSERT_EQ(kstrEnableBackgroundSounds(false), 0);
        ASSERT_EQ(kstrAreBackgroundSoundsEnabled(&enabled), 0);
        EXPECT_FALSE(enabled);
        const std::vector<float> off = microphone.process(20);
        EXPECT_LT(amplitudeAt(off, backgroundHz), 1e-6) << "the sound is still heard";
        EXPECT_NEAR(amplitudeAt(off, microphoneHz), voiceGain * microphoneAmplitude, 1e-3) << "the voice changed";
        EXPECT_NEAR(measure::rms(off.data(), off.size()), voiceGain * microphoneAmplitude / std::sqrt(2.0), 1e-3)
            << "more than the voice is heard";

        ASSERT_EQ(kstrEnableBackgroundSounds(true), 0);
        const std::vector<float> back = microphone.process(20);
        EXPECT_GT(amplitudeAt(back, backgroundHz), 0.3) << "the sound does not come back";
        EXPECT_NEAR(amplitudeAt(back, microphoneHz), voiceGain * microphoneAmplitude, 1e-3);
    }
}

// Unheard, a sound plays on: a file that ends while the switch is off is not heard again from where it was.
TEST_F(KstrBackgroundSounds, ASoundPlaysOnUnheardWhileOff) {
    loadVoiceOver(R"({"type": "FAudioNodeWav", "attributes": {"file": "tone.wav", "loop": 0}})", 0.5);
    EXPECT_GT(amplitudeAt(microphone.process(10), backgroundHz), 0.3) << "the sound is not heard at start";
    ASSERT_EQ(kstrEnableBackgroundSounds(false), 0);
    microphone.process(100);  // a second, longer than what was left of the file
    ASSERT_EQ(kstrEnableBackgroundSounds(true), 0);
    EXPECT_LT(amplitudeAt(microphone.process(20), backgroundHz), 1e-6);
}

TEST_F(KstrBackgroundSounds, AnotherEngineStartsWithTheSoundsOn) {
    ASSERT_EQ(kstrEnableBackgroundSounds(false), 0);
    ASSERT_EQ(kstrDeinit(), 0);
    EXPECT_EQ(kstrEnableBackgroundSounds(true), KSTR_NOT_INITIALIZED);
    ASSERT_EQ(kstrInit(), 0);
    bool enabled = false;
    ASSERT_EQ(kstrAreBackgroundSoundsEnabled(&enabled), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(kstrAreBackgroundSoundsEnabled(nullptr), KSTR_NULL_POINTER);
}

// The switch is read on the audio thread: switching it between blocks, every sound node's block
// allocates nothing.
TEST_F(KstrBackgroundSounds, SwitchingBetweenBlocksAllocatesNothing) {
    std::string nodes;
    for (const SoundNode& node : soundNodes) {
        nodes += (nodes.empty() ? "" : ", ") + node.description;
    }
    loadVoiceOver(R"({"type": "FAudioNodeMixN", "items": [)" + nodes + "]}", 2.0);
    microphone.process(20);
    std::vector<float> block(blockFrames, 0.1f);
    bool on = true;
    const std::size_t allocations = kestrane::testing::allocationsDuring([&] {
        for (int b = 0; b < 100; ++b) {
            on = !on;
            kstrEnableBackgroundSounds(on);
            kstrProcessMonoBuffer(block.data(), blockFrames);
        }
    });
    EXPECT_EQ(allocations, 0u);
}

}  // namespace kstr_background_sounds_test
