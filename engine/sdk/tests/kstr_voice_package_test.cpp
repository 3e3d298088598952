/*
 * Loads voices through kstrLoadVoice as base64 text, mostly of zip packages built in memory, and
 * judges them by what can be heard and read back. measuredGain sends a tone through the current
 * voice, and since the voices are plain volume nodes with different gains, the measured ratio
 * tells which one is playing. For refused packages the fixture also attaches a ring buffer to the
 * process-wide logger and counts the lines that give the reason. The logger delivers lines in its
 * own time, so those counts are polled.
 */
#include "KstrSession.hpp"
#include "kestrane/testing/Base64Text.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/ZipWriter.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kstr_voice_package_test {

using kestrane::testing::makeZip;
using kestrane::testing::ZipEntry;

// Both arguments go into the XML unescaped, so they must already be valid there; `header` takes
// whole elements such as a RelatedVoice.
std::string gainVoice(const std::string& gain, const std::string& header = "") {
    return "<?xml version=\"1.0\"?><VoicePackage><Header>" + header +
           "</Header><Voice><Graph><FAudioNodeVolume ID=\"gain\" volume=\"" + gain +
           "\"/></Graph></Voice></VoicePackage>";
}

// A voice whose whole graph is a sub-voice of the package, driven through an exposed parameter.
constexpr const char* subVoiceMain = R"({"voice": {"graph": {"items": [
  {"type": "VAudioNodeXMLLoader", "attributes": {"file": "parts/gain.json"}, "items": [
    {"type": "XMLLoaderAttribute", "attributes": {"target": "Gain", "value": "@Level"}}
  ]}
]}, "parameters": {"items": [
  {"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 0.25, "min": 0, "max": 1, "exposed": 1}}
]}}})";
// Gain starts at 1 here, while the main voice passes in Level, which starts at 0.25. A measured
// gain of 0.25 therefore shows that the value crossed into the sub-voice.
constexpr const char* subVoicePart = R"({"voice": {
  "parameters": {"items": [{"type": "FAudioParameter", "attributes": {"ID": "Gain", "input": 1, "exposed": 1}}]},
  "graph": {"items": [{"type": "FAudioNodeVolume", "attributes": {"volume": "Gain"}}]}
}})";

// A short tone standing in for a sound the voice carries; its bytes only have to travel in the package.
std::string toneWav() {
    std::string bytes = "RIFF";
    // The values 0 to 63 include a zero byte and line breaks, so the 68 bytes are not plain text.
    for (int i = 0; i < 64; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

std::string packageText(const std::vector<ZipEntry>& entries) { return base64(makeZip(entries)); }

// Gain of the current voice on a 440 Hz tone, after the first blocks settle.
double measuredGain() {
    std::vector<float> samples(8192);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 44100.0));
    }
    // The call below overwrites samples, so the input is kept for the ratio.
    const std::vector<float> input = samples;
    EXPECT_EQ(kstrProcessMonoBuffer(samples.data(), static_cast<int>(samples.size())), 0);
    // The first 4096 samples are left out, and the ratio is taken over the other 4096. At gain 0.5
    // the tone of amplitude 0.5 has an RMS of about 0.354 going in and 0.177 coming out, which
    // gives 0.5.
    const std::size_t settled = 4096;
    return kestrane::dsp::testing::rms(samples.data() + settled, samples.size() - settled) /
           kestrane::dsp::testing::rms(input.data() + settled, input.size() - settled);
}

std::string currentVoiceName() {
    // The array starts zeroed, so a failed call that writes nothing still leaves a terminated,
    // empty name.
    char name[128] = {};
    EXPECT_EQ(kstrGetCurrentVoiceName(name, sizeof name), 0);
    return name;
}

class KstrVoicePackage : public KstrSession {
protected:
    void SetUp() override {
        KstrSession::SetUp();
        // Logging is switched for the whole process and other tests turn it off; without this the
        // expected lines might not be logged.
        kestrane::sdk::KstrLogger::instance().setEnabled(true);
    }

    // How many logged lines so far mention `text`.
    static std::size_t loggedLinesWith(const std::string& text) {
        kestrane::sdk::KstrLogger::instance().flush();
        const std::vector<std::string> lines = sink()->last_formatted();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    // The sink is created and added on the first call and then shared, so later tests do not add
    // another one to the logger. It keeps the latest 256 lines, and counts cover no more than
    // those.
    static std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>& sink() {
        static std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> ring = [] {
            auto created = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
            kestrane::sdk::KstrLogger::instance().addSink(created);
            return created;
        }();
        return ring;
    }
};

TEST_F(KstrVoicePackage, AZipPackageLoadsItsDocumentAndRelatedVoicesFromItself) {
    const std::string package = packageText({
        {"robot.xml", gainVoice("0.5", R"(<RelatedVoice direction="up" file="robot-high.xml"/>)")},
        {"robot-high.xml", gainVoice("0.8")},
        {"sounds/tone.wav", toneWav()},
    });
    ASSERT_EQ(kstrLoadVoice("robot", package.c_str(), "content-key"), 0);
    EXPECT_EQ(currentVoiceName(), "robot");
    EXPECT_NEAR(measuredGain(), 0.5, 0.01);
    withEngine([](kestrane::core::AudioEngine& engine) {
        // The two graphs are robot and robot-high.
        EXPECT_EQ(engine.voiceLibrary().getGraphCount(), 2u) << "the related voice fills a level";
        EXPECT_EQ(engine.voiceLibrary().getCurrentLevel(), 1);
    });
    // The same package again gives the same voice.
    ASSERT_EQ(kstrLoadVoice("robot", package.c_str(), "content-key"), 0);
    EXPECT_NEAR(measuredGain(), 0.5, 0.01);
}

TEST_F(KstrVoicePackage, ASubVoiceOfThePackageRunsAndFollowsItsParameter) {
    const std::string package = packageText({{"layered.xml", subVoiceMain}, {"parts/gain.json", subVoicePart}});
    ASSERT_EQ(kstrLoadVoice("layered", package.c_str(), ""), 0);
    EXPECT_NEAR(measuredGain(), 0.25, 0.01);
    ASSERT_EQ(kstrSetVoiceParameter("Level", 0.75f), 0);
    // No reload happens in between: the new Level has to reach the running sub-voice, and
    // measuredGain skips the stretch in which the gain may still be moving.
    EXPECT_NEAR(measuredGain(), 0.75, 0.01);
}

struct BadPackage {
    const char* name;
    std::string package;  // base64 text handed to kstrLoadVoice
    const char* logged;   // part of the logged reason
};

std::string damagedCrc() {
    const std::string document = gainVoice("0.5");
    std::string bytes = makeZip({{"bad.xml", document}}, false);
    // The document must stand uncompressed in the zip for find to locate it. Flipping one bit in
    // its middle leaves the container readable, but the content no longer matches its stored
    // checksum.
    bytes[bytes.find(document) + document.size() / 2] ^= 0x20;
    return base64(bytes);
}

std::string truncatedZip() {
    std::string bytes = makeZip({{"bad.xml", gainVoice("0.5")}});
    // The closing record of a zip without a comment takes 22 bytes, so cutting 30 removes it and
    // part of the directory before it.
    bytes.resize(bytes.size() - 30);
    return base64(bytes);
}

TEST_F(KstrVoicePackage, BadPackagesAreRefusedAndTheVoiceBeforeKeepsPlaying) {
    // The voice is loaded under the name "bad", so bad.xml is the document looked for. Apart from
    // the first case, the packages are built around that document and differ in one defect.
    const std::vector<BadPackage> cases = {
        {"missing document", packageText({{"other.xml", gainVoice("0.5")}}), "holds no document \"bad.xml\""},
        {"damaged entry", damagedCrc(), "CRC"},
        {"cut-off container", truncatedZip(), "not a readable zip container"},
        {"entry outside the package", packageText({{"bad.xml", gainVoice("0.5")}, {"../escape.wav", toneWav()}}), ".."},
        {"missing related voice",
         packageText({{"bad.xml", gainVoice("0.5", R"(<RelatedVoice direction="down" file="gone.xml"/>)")}}),
         "gone.xml"},
        {"related voice outside the content folder",
         packageText({{"bad.xml", gainVoice("0.5", R"(<RelatedVoice direction="down" file="../../etc/passwd"/>)")}}),
         ".."},
    };
    // This voice is a bare XML document in base64, not a zip. Its gain of 0.3 differs from the 0.5
    // of the bad packages, so the measurement shows which voice plays.
    ASSERT_EQ(kstrLoadVoice("steady", base64(gainVoice("0.3")).c_str(), ""), 0);
    for (const BadPackage& bad : cases) {
        SCOPED_TRACE(bad.name);
        // Counting before the load matters twice: the first count attaches the sink, and two cases
        // look for the same "..", so an earlier line must not pass for a new one.
        const std::size_t loggedBefore = loggedLinesWith(bad.logged);
        EXPECT_EQ(kstrLoadVoice("bad", bad.package.c_str(), ""), KSTR_VOICE_LOAD_FAILED);
        EXPECT_EQ(currentVoiceName(), "steady");
        EXPECT_NEAR(measuredGain(), 0.3, 0.01);
        EXPECT_TRUE(kestrane::testing::eventually([&] { return loggedLinesWith(bad.logged) > loggedBefore; }))
            << "no logged line names " << bad.logged;
    }
}

}  // namespace kstr_voice_package_test
