// A voice selected before streaming starts is built at the rate the engine had then; when the stream
// runs at another rate, the voice is built again at that rate, keeping its exposed parameters' values.
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/testing/Base64Text.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace voice_rate_change_test {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEngine;

// A 1 kHz sine whose level is an exposed parameter.
constexpr const char* toneVoice = R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 0.2, "min": 0, "max": 1, "exposed": 1}}]},
  "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "main"}, "items": [
    {"type": "VAudioNodeOscillator", "attributes": {"frequency": 1000, "waveform": 2, "amplitude": "@Level"}}]}]}}})";

// At least `frames` of silence through the engine in blocks of 256.
std::vector<float> stream(AudioEngine& engine, std::size_t frames) {
    // Rounds up to whole blocks, as the last block covers all 256 frames: 48000 becomes 188
    // blocks, or 48128 samples, and 4096 stays 16 blocks. The buffer points into this vector, so
    // the engine replaces the silence with its output in place.
    std::vector<float> samples((frames + 255) / 256 * 256, 0.0f);
    for (std::size_t done = 0; done < frames; done += 256) {
        AudioBuffer buffer;
        buffer.channelCount = 1;
        buffer.frameCount = 256;
        buffer.channels[0] = samples.data() + done;
        engine.processor().processBuffer(buffer, &engine);
    }
    return samples;
}

TEST(VoiceRateChange, AVoiceSelectedAt44kHzSoundsRightStreamedAt48kHz) {
    AudioEngine engine;
    engine.setSampleRate(44100.0f);
    engine.loadVoicePackage("tone", "tone.json", toneVoice, false);
    engine.loader().setParameterValue("Level", 0.5f);
    stream(engine, 4096);  // the value reaches the graph

    engine.setSampleRate(48000.0f);
    const std::vector<float> out = stream(engine, 48000);
    // Drops the first half second, so that the start after the rate change stays out of the
    // measurements.
    const std::vector<float> steady(out.begin() + 24000, out.end());
    // An oscillator still stepping for 44100 Hz would sound at 1000 * 48000 / 44100, about 1088
    // Hz, which the 900 to 1200 window would show.
    EXPECT_NEAR(kestrane::dsp::testing::dominantFrequency(steady, 48000.0, 900.0, 1200.0), 1000.0, 1.0);
    // A sine's RMS is its amplitude over the square root of two: 0.354 for the set level 0.5,
    // against 0.141 if the rebuild fell back to the default 0.2.
    EXPECT_NEAR(kestrane::dsp::testing::rms(steady.data(), steady.size()), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(engine.getCurrentVoiceName(), "tone");
}

TEST(VoiceRateChange, TheSameRateBuildsNothingAgain) {
    AudioEngine engine;
    engine.setSampleRate(48000.0f);
    engine.loadVoicePackage("tone", "tone.json", toneVoice, false);
    // The same graph address after setting an equal rate shows that the voice was left as it was.
    const auto* graph = engine.loader().getCurrentGraph();
    engine.setSampleRate(48000.0f);
    EXPECT_EQ(engine.loader().getCurrentGraph(), graph);
    engine.setSampleRate(44100.0f);
    EXPECT_NE(engine.loader().getCurrentGraph(), graph);
}

TEST(VoiceRateChange, AVoiceThatCannotBeBuiltAgainKeepsPlaying) {
    const ScratchFolder content;
    const std::string related = R"(<?xml version="1.0"?><Voice><Graph><FAudioNodeTube ID="up"/></Graph></Voice>)";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the voice that refers to it loads.
    std::ofstream(content.path() / "up.xml") << base64(related);
    const std::string voice =
        R"(<?xml version="1.0"?><VoicePackage><Header><RelatedVoice direction="up" file="up.xml"/></Header>
        <Voice><Graph><FAudioNodeTube ID="main"/></Graph></Voice></VoicePackage>)";
    AudioEngine engine;
    engine.setContentPath(content.path());
    engine.setSampleRate(44100.0f);
    engine.loadVoicePackage("leveled", "leveled.xml", voice, false);
    const auto* graph = engine.loader().getCurrentGraph();
    // With the file its header names gone, building the voice again must fail, although the first
    // load succeeded.
    std::filesystem::remove(content.path() / "up.xml");

    // Capturing starts after the first load, so the single line counted below comes from the rate
    // change.
    EngineLogCapture log;
    EXPECT_NO_THROW(engine.setSampleRate(48000.0f));
    // The processor takes the new rate even though the voice keeps the graph built at 44100 Hz.
    EXPECT_EQ(engine.processor().getSampleRate(), 48000.0f);
    EXPECT_EQ(engine.loader().getCurrentGraph(), graph);
    EXPECT_EQ(engine.getCurrentVoiceName(), "leveled");
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.find("keeps its old one") != std::string::npos; }),
        1);
}

}  // namespace voice_rate_change_test
