#include "kestrane/core/Exceptions.hpp"
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEngine;
using kestrane::core::VoicePackageContent;

constexpr int rate = 48000;

// The files of a voice package, as its archive hands them out.
class PackageFiles : public VoicePackageContent {
public:
    std::string readEntry(std::string_view name) override {
        const auto found = entries.find(std::string(name));
        return found == entries.end() ? std::string() : found->second;
    }

    std::map<std::string, std::string> entries;
};

std::string toneFile(double frequency) {
    return makeFloatWav(1, rate, kestrane::dsp::testing::sine(frequency, rate, rate / 2));
}

std::vector<float> render(AudioEngine& engine, std::size_t blocks) {
    std::vector<float> output;
    std::vector<float> block(256);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::fill(block.begin(), block.end(), 0.0f);
        AudioBuffer buffer;
        buffer.channelCount = 1;
        buffer.frameCount = static_cast<std::uint32_t>(block.size());
        buffer.channels[0] = block.data();
        engine.processor().processBuffer(buffer, &engine);
        output.insert(output.end(), block.begin(), block.end());
    }
    return output;
}

std::string voiceOf(const std::string& node) {
    return R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "items": [)" + node + "]}]}}}";
}

}  // namespace

TEST(VoicePackageSounds, NodesPlayTheFilesTheirPackageCarries) {
    struct Case {
        const char* what;
        std::string node;
    };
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
        PackageFiles package;
        package.entries["tone.wav"] = toneFile(1000.0);
        engine.loadVoicePackage("packaged", "packaged.json", voiceOf(c.node), false, &package);
        EXPECT_NEAR(kestrane::dsp::testing::dominantFrequency(render(engine, 20), rate, 500.0, 2000.0), 1000.0, 10.0);
    }
}

TEST(VoicePackageSounds, APackagesFilesAreGoneOnceItsVoiceIsBuilt) {
    ScratchFolder folder;
    AudioEngine engine;
    engine.setContentPath(folder.path());
    engine.setSampleRate(rate);
    PackageFiles package;
    package.entries["tone.wav"] = toneFile(1000.0);
    const std::string voice = voiceOf(R"({"type": "FAudioNodeWav", "attributes": {"file": "tone.wav"}})");
    engine.loadVoicePackage("packaged", "packaged.json", voice, false, &package);
    EXPECT_EQ(engine.readPackageFile("tone.wav"), "");
    EXPECT_ANY_THROW(engine.loadVoicePackage("plain", "plain.json", voice, false));
    EXPECT_EQ(engine.getCurrentVoiceName(), "packaged");
}

// A package that, while the build reads it, asks the engine for the same file from another thread.
class PackageAskedFromElsewhere : public PackageFiles {
public:
    explicit PackageAskedFromElsewhere(AudioEngine& engine) : engine_(engine) {}

    std::string readEntry(std::string_view name) override {
        std::thread([&] { answerElsewhere = std::string(engine_.readPackageFile(name)); }).join();
        return PackageFiles::readEntry(name);
    }

    std::string answerElsewhere = "not asked";

private:
    AudioEngine& engine_;
};

TEST(VoicePackageSounds, OnlyTheBuildingThreadSeesThePackage) {
    ScratchFolder folder;
    AudioEngine engine;
    engine.setContentPath(folder.path());
    engine.setSampleRate(rate);
    PackageAskedFromElsewhere package(engine);
    package.entries["tone.wav"] = toneFile(1000.0);
    engine.loadVoicePackage("packaged", "packaged.json", voiceOf(R"({"type": "FAudioNodeWav", "attributes": {"file": "tone.wav"}})"),
                            false, &package);
    EXPECT_EQ(package.answerElsewhere, "");
    EXPECT_EQ(engine.getCurrentVoiceName(), "packaged");
}

TEST(VoicePackageSounds, ContentFolderFilesAndRefusedNames) {
    ScratchFolder folder;
    writeFloatWav(folder.path() / "sounds" / "low.wav", 1, rate, kestrane::dsp::testing::sine(300.0, rate, rate / 2));
    AudioEngine engine;
    engine.setContentPath(folder.path());
    engine.setSampleRate(rate);
    engine.loadVoicePackage("disk", "disk.json", voiceOf(R"({"type": "FAudioNodeOgg", "attributes": {"file": "sounds/low.wav"}})"),
                            false);
    EXPECT_NEAR(kestrane::dsp::testing::dominantFrequency(render(engine, 20), rate, 100.0, 1000.0), 300.0, 10.0);

    for (const char* name : {"/etc/hostname", "../low.wav", "sounds/../../low.wav"}) {
        const std::string node = std::string(R"({"type": "FAudioNodeWav", "attributes": {"file": ")") + name + R"("}})";
        EXPECT_ANY_THROW(engine.loadVoicePackage("outside", "outside.json", voiceOf(node), false)) << name;
        EXPECT_EQ(engine.getCurrentVoiceName(), "disk") << name;
    }
}
