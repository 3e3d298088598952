/*
 * Plays voices from zip packages built in memory and from a content folder, and tells by the
 * dominant frequency which sound file was found. The content path and sample rate are set before
 * loadVoicePackage; silence is then rendered, so that the output holds nothing but the voice's own
 * sound. Failed loads must throw and leave the earlier voice current.
 */
#include "SilentBlocks.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/ZipWriter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voice_package_sounds_test {

using kestrane::core::AudioEngine;
using kestrane::testing::makeZip;

constexpr int rate = 48000;

// A zip voice package of the voice "packaged" that carries one tone file.
std::string packageOf(const std::string& voice, const std::string& tone) {
    return makeZip({{"packaged.xml", voice}, {"tone.wav", tone}});
}

// Half a second is 24000 samples, more than the 20 blocks of 256 (5120 samples) the tests render,
// so the tone doesn't end within the measurement.
std::string toneFile(double frequency) {
    return makeFloatWav(1, rate, kestrane::dsp::testing::sine(frequency, rate, rate / 2));
}

std::string voiceOf(const std::string& node) {
    return R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "items": [)" + node + "]}]}}}";
}

TEST(VoicePackageSounds, NodesPlayTheFilesTheirPackageCarries) {
    struct Case {
        const char* what;
        std::string node;
    };
    // The package carries a plain tone.wav, so the first two cases reach it through the last path
    // component and the third by its exact name.
    const Case cases[] = {
        {"sound-file node", R"({"type": "FAudioNodeWav", "attributes": {"file": "sounds/tone.wav"}})"},
        {"playlist item", R"({"type": "VAudioNodePlaylist", "items": [
            {"type": "FilePlayer", "attributes": {"file": "sounds/tone.wav", "plays": 4}}]})"},
        {"sampler item", R"({"type": "VAudioNodeSampler", "attributes": {"selection": 1, "play": 1}, "items": [
            {"type": "FilePlayer", "attributes": {"file": "tone.wav"}}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;  // holds no file: everything comes from the package
        AudioEngine engine;
        engine.setContentPath(folder.path());
        engine.setSampleRate(rate);
        engine.loadVoicePackage("packaged", "packaged.json", packageOf(voiceOf(c.node), toneFile(1000.0)), false);
        EXPECT_NEAR(kestrane::dsp::testing::dominantFrequency(renderSilence(engine, 20), rate, 500.0, 2000.0), 1000.0,
                    10.0);
    }
}

// Sounds and sub-voices follow one rule: the entry of the name the voice gives, else the entry of its last
// path component.
TEST(VoicePackageSounds, SoundsAndSubVoicesAreFoundByOneRule) {
    const std::string soundNode = R"({"type": "FAudioNodeWav", "attributes": {"file": "sounds/tone.wav"}})";
    const std::string subVoiceNode = R"({"type": "VAudioNodeXMLLoader", "attributes": {"file": "parts/tone.json"}})";
    struct Case {
        const char* what;
        std::vector<kestrane::testing::ZipEntry> entries;
    };
    const std::string high = toneFile(1000.0);
    const std::string low = toneFile(300.0);
    // The sub-voice plays the same packaged sound, so its cases also need the package to be
    // readable while the nested voice is built.
    const std::string subVoice = voiceOf(soundNode);
    // Where both sounds are present, the flat one holds 300 Hz and comes first in the archive, so
    // a lookup that took the first match or tried the last component first would play the wrong
    // tone.
    const Case cases[] = {
        {"sound in a folder", {{"packaged.xml", voiceOf(soundNode)}, {"sounds/tone.wav", high}}},
        {"sound in a folder before a flat one",
         {{"packaged.xml", voiceOf(soundNode)}, {"tone.wav", low}, {"sounds/tone.wav", high}}},
        {"flat sound", {{"packaged.xml", voiceOf(soundNode)}, {"tone.wav", high}}},
        {"sub-voice in a folder",
         {{"packaged.xml", voiceOf(subVoiceNode)}, {"parts/tone.json", subVoice}, {"sounds/tone.wav", high}}},
        {"flat sub-voice", {{"packaged.xml", voiceOf(subVoiceNode)}, {"tone.json", subVoice}, {"tone.wav", high}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        AudioEngine engine;
        engine.setContentPath(folder.path());
        engine.setSampleRate(rate);
        engine.loadVoicePackage("packaged", "packaged.json", makeZip(c.entries), false);
        // The search starts at 200 Hz, below the 300 Hz decoy, so a wrong choice is measured as
        // 300 and misses 1000 by far more than the tolerance of 10.
        EXPECT_NEAR(kestrane::dsp::testing::dominantFrequency(renderSilence(engine, 20), rate, 200.0, 2000.0), 1000.0,
                    10.0);
    }
}

TEST(VoicePackageSounds, APackagesFilesAreGoneOnceItsVoiceIsBuilt) {
    ScratchFolder folder;
    AudioEngine engine;
    engine.setContentPath(folder.path());
    engine.setSampleRate(rate);
    const std::string voice = voiceOf(R"({"type": "FAudioNodeWav", "attributes": {"file": "tone.wav"}})");
    engine.loadVoicePackage("packaged", "packaged.json", packageOf(voice, toneFile(1000.0)), false);
    EXPECT_EQ(engine.readPackageFile("tone.wav", AudioEngine::anySize), "");
    // The content folder is empty and the earlier package is no longer open, so the same file name
    // now leads nowhere and the load throws.
    EXPECT_ANY_THROW(engine.loadVoicePackage("plain", "plain.json", voice, false));
    EXPECT_EQ(engine.getCurrentVoiceName(), "packaged");
}

// That only the building thread sees a package's files is checked where the package is held
// (voice_package_content_test).

TEST(VoicePackageSounds, ContentFolderFilesAndRefusedNames) {
    ScratchFolder folder;
    writeFloatWav(folder.path() / "sounds" / "low.wav", 1, rate, kestrane::dsp::testing::sine(300.0, rate, rate / 2));
    AudioEngine engine;
    engine.setContentPath(folder.path());
    engine.setSampleRate(rate);
    // The node type doesn't fix the file format: FAudioNodeOgg plays a WAV file here.
    engine.loadVoicePackage("disk", "disk.json",
                            voiceOf(R"({"type": "FAudioNodeOgg", "attributes": {"file": "sounds/low.wav"}})"), false);
    EXPECT_NEAR(kestrane::dsp::testing::dominantFrequency(renderSilence(engine, 20), rate, 100.0, 1000.0), 300.0, 10.0);

    // An absolute path, a climb out of the content folder, and a climb that first enters an
    // existing folder: sounds/../../low.wav reduces to ../low.wav.
    for (const char* name : {"/etc/hostname", "../low.wav", "sounds/../../low.wav"}) {
        const std::string node = std::string(R"({"type": "FAudioNodeWav", "attributes": {"file": ")") + name + R"("}})";
        EXPECT_ANY_THROW(engine.loadVoicePackage("outside", "outside.json", voiceOf(node), false)) << name;
        EXPECT_EQ(engine.getCurrentVoiceName(), "disk") << name;
    }
}

}  // namespace voice_package_sounds_test
