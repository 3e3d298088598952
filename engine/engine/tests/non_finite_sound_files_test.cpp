// A float sound file may hold NaN and infinities. Whatever source of a voice plays it, the voice puts only
// finite samples out, and an echo after the source is clean once the file has ended.
#include "SilentBlocks.hpp"
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/ZipWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace non_finite_sound_files_test {

using kestrane::core::AudioEngine;

constexpr int rate = 48000;
constexpr std::size_t blockFrames = 256;

// A second of a tone in which every other sample is NaN or an infinity.
std::vector<float> spoiledTone() {
    std::vector<float> samples(rate);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float tone = 0.5f * std::sin(0.06f * static_cast<float>(i));
        const float spoilers[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), tone};
        samples[i] = i % 2 == 0 ? tone : spoilers[(i / 2) % 4];
    }
    return samples;
}

// The voice: the source, then an echo that repeats every quarter of a second.
std::string voiceOf(const std::string& source) {
    return R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "items": [)" + source +
           R"(, {"type": "VAudioNodeRDelay", "attributes": {"delayTime": 0.25, "feedback": 0.5}}]}]}}})";
}

struct Source {
    const char* what;
    std::string node;
};

const Source sources[] = {
    {"sound-file node", R"({"type": "FAudioNodeWav", "attributes": {"file": "spoiled.wav", "loop": 0}})"},
    {"playlist item", R"({"type": "VAudioNodePlaylist", "items": [
        {"type": "FilePlayer", "attributes": {"file": "spoiled.wav"}}]})"},
    {"sampler item", R"({"type": "VAudioNodeSampler", "attributes": {"selection": 1, "play": 1}, "items": [
        {"type": "FilePlayer", "attributes": {"file": "spoiled.wav"}}]})"},
};

std::size_t nonFinite(const std::vector<float>& samples, std::size_t from) {
    return static_cast<std::size_t>(std::count_if(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(),
                                                  [](float sample) { return !std::isfinite(sample); }));
}

float peakFrom(const std::vector<float>& samples, std::size_t from) {
    float peak = 0.0f;
    for (std::size_t i = from; i < samples.size(); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

// Three seconds: the file, then its echoes dying away.
void expectFiniteAndDying(AudioEngine& engine) {
    const std::vector<float> output = renderSilence(engine, 3 * rate / blockFrames);
    EXPECT_EQ(nonFinite(output, 0), 0u);
    EXPECT_GT(peakFrom(output, 0), 0.1f) << "the tone plays";
    // A second after the file's end the echo has repeated four times at half the level each.
    EXPECT_LT(peakFrom(output, 2 * rate), 0.1f);
}

TEST(NonFiniteSoundFiles, EverySourceOfAVoicePutsOutFiniteSamples) {
    for (const Source& source : sources) {
        SCOPED_TRACE(source.what);
        ScratchFolder folder;
        writeFloatWav(folder.path() / "spoiled.wav", 1, rate, spoiledTone());
        AudioEngine engine;
        engine.setContentPath(folder.path());
        engine.setSampleRate(rate);
        engine.loadVoicePackage("spoiled", "spoiled.json", voiceOf(source.node), false);
        expectFiniteAndDying(engine);
    }
}

TEST(NonFiniteSoundFiles, APackagedFileIsMadeFiniteToo) {
    ScratchFolder folder;
    AudioEngine engine;
    engine.setContentPath(folder.path());
    engine.setSampleRate(rate);
    const std::string package = kestrane::testing::makeZip(
        {{"spoiled.xml", voiceOf(sources[2].node)}, {"spoiled.wav", makeFloatWav(1, rate, spoiledTone())}});
    engine.loadVoicePackage("spoiled", "spoiled.json", package, false);
    expectFiniteAndDying(engine);
}

TEST(NonFiniteSoundFiles, AFloatWavPackFileIsMadeFiniteToo) {
    ScratchFolder folder;
    writeFloatWav(folder.path() / "spoiled-source.wav", 1, rate, spoiledTone());
    const std::string encode = "wavpack -q -y '" + (folder.path() / "spoiled-source.wav").string() + "' -o '" +
                               (folder.path() / "spoiled.wv").string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
    AudioEngine engine;
    engine.setContentPath(folder.path());
    engine.setSampleRate(rate);
    engine.loadVoicePackage("spoiled", "spoiled.json",
                            voiceOf(R"({"type": "FAudioNodeWav", "attributes": {"file": "spoiled.wv", "loop": 0}})"),
                            false);
    expectFiniteAndDying(engine);
}

}  // namespace non_finite_sound_files_test
