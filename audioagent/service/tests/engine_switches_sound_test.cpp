// What the agent's switches do to the sound, measured on recordings: the agent program as users run it,
// streaming on start from a private sound server whose microphone hears a steady 220 Hz tone, a broker on
// free ports and a client on the bus.
#include "AgentProgramRig.hpp"
#include "DesktopSoundServer.hpp"
#include "kestrane/testing/Base64Text.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/Eventually.hpp"
#include "kestrane/testing/ZipWriter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

namespace kestrane::audioagent {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testrig::kRecordingRate;
using testrig::kTestToneHz;

// The example voice "higher" lifts the pitch by this ratio.
constexpr double kHigher = kTestToneHz * 1.4;
constexpr double kBeepHz = 1000.0;
// What the sound server may still carry from before a switch when a recording starts right after it.
constexpr auto kBuffered = 250ms;

std::vector<std::uint8_t> voiceFile(const std::string& name) {
    std::ifstream file(sourceTree() / "voices" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The level of what a recording carries after the sound server's own buffering, in dBFS.
double levelAfterBufferingDb(const std::vector<float>& samples) {
    const auto skipped = static_cast<std::size_t>(kRecordingRate * kBuffered.count() / 1000);
    if (samples.size() <= skipped + kRecordingRate / 2)
        return 0.0;  // too short to tell: as loud as can be
    const double rms = dsp::testing::rms(samples.data() + skipped, samples.size() - skipped);
    return rms > 0.0 ? dsp::testing::toDb(rms) : -std::numeric_limits<double>::infinity();
}

double beepLevel(const std::vector<float>& samples) {
    if (samples.size() < kRecordingRate / 2)
        return 0.0;
    const std::vector<float> tail(samples.end() - kRecordingRate / 2, samples.end());
    return 2.0 * std::abs(dsp::testing::spectrumAt(tail, kBeepHz, kRecordingRate)) / static_cast<double>(tail.size());
}

class EngineSwitchesSound : public ::testing::Test {
protected:
    using Rig = testrig::AgentProgramRig<testrig::DesktopSoundServer>;

    static void SetUpTestSuite() { rig = new Rig({{"speakers", "microphone_feed"}, true}); }
    static void TearDownTestSuite() { delete rig; }

    void SetUp() override {
        ASSERT_TRUE(rig->answeringAgent()) << "the agent does not answer";
        if (!streaming) {
            ASSERT_TRUE(rig->server.toneHeardWithin(60s)) << "the microphone does not reach the virtual microphone";
            streaming = true;
        }
        if (voice != "higher")
            selectVoice("higher", voiceFile("higher.json"));
        ASSERT_TRUE(rig->server.toneHeardWithin(30s, kHigher)) << "the voice does not sound";
    }

    static void selectVoice(const std::string& id, const std::vector<std::uint8_t>& description) {
        voice = id;
        const auto reply = rig->client.request("selectVoice", {{"id", id}}, {description}, 30s);
        ASSERT_TRUE(reply && !reply->payload.contains("error")) << (reply ? reply->payload.dump() : "no answer");
    }

    static void command(const std::string& type, bool enabled) {
        const auto reply = rig->client.request(type, {{"enabled", enabled}}, {}, 20s);
        ASSERT_TRUE(reply) << type << " was not answered";
        ASSERT_FALSE(reply->payload.contains("error")) << reply->payload.dump();
    }

    static std::vector<float> record(const std::string& source = testrig::kVirtualMicrophoneSource) {
        return testrig::recordVirtualMicrophone(rig->server.sound.folder(), 1500ms, source);
    }

    // A 1000 Hz tone of `seconds` (made by sox), as the bytes of a sound file.
    static std::string beepFile(const std::string& name, int seconds) {
        const auto path = rig->server.sound.folder() / name;
        const int made = testing::ChildProcess::run({"sox", "-n", "-r", "48000", "-c", "1", path.string(), "synth",
                                                     std::to_string(seconds), "sine", "1000", "vol", "0.5"});
        EXPECT_EQ(made, 0) << "sox did not make " << name;
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    static inline Rig* rig = nullptr;
    static inline bool streaming = false;
    static inline std::string voice;
};

TEST_F(EngineSwitchesSound, WithTheVoiceChangerOffTheVirtualMicrophoneCarriesTheMicrophoneUnchanged) {
    command("enableVoiceChanger", false);
    EXPECT_TRUE(testrig::carriesTone(record(), kTestToneHz)) << "right after the reply";
    command("enableVoiceChanger", true);
    EXPECT_TRUE(testrig::carriesTone(record(), kHigher)) << "the voice does not come back";
}

TEST_F(EngineSwitchesSound, AMutedMicrophoneIsSilentOnTheVirtualMicrophoneOnceTheReplyHasCome) {
    for (int round = 0; round < 2; ++round) {
        command("EnableMuteMic", true);
        EXPECT_LT(levelAfterBufferingDb(record()), -80.0) << "round " << round;
        command("EnableMuteMic", false);
        EXPECT_TRUE(testrig::carriesTone(record(), kHigher)) << "the voice does not come back, round " << round;
    }
}

// Hear myself plays the voice on the headphones (the default sink here); off, they are silent.
TEST_F(EngineSwitchesSound, HearMyselfPlaysTheVoiceOnTheHeadphones) {
    const std::string headphones = "speakers.monitor";
    EXPECT_LT(levelAfterBufferingDb(record(headphones)), -80.0) << "off at start";
    command("setHearMyself", true);
    EXPECT_TRUE(testrig::carriesTone(record(headphones), kHigher));
    command("setHearMyself", false);
    EXPECT_LT(levelAfterBufferingDb(record(headphones)), -80.0);
}

// A muted microphone mutes the voice only: the soundboard still plays, until every sound is stopped.
TEST_F(EngineSwitchesSound, SoundsPlayThroughTheMuteUntilAllAreStopped) {
    const std::string beep = (rig->server.sound.folder() / "beep.wav").string();
    ASSERT_FALSE(beepFile("beep.wav", 1).empty());
    command("EnableMuteMic", true);
    const std::size_t reported = rig->client.events("soundStateChanged").size();
    const auto played = rig->client.request("playSound", {{"id", "beep"}, {"path", beep}, {"loop", true}}, {}, 20s);
    ASSERT_TRUE(played && !played->payload.contains("error")) << (played ? played->payload.dump() : "no answer");
    EXPECT_GT(beepLevel(record()), 0.1) << "the sound is not heard through the mute";

    const auto stopped = rig->client.request("stopAllSounds", nullptr, {}, 20s);
    ASSERT_TRUE(stopped && !stopped->payload.contains("error")) << (stopped ? stopped->payload.dump() : "no answer");
    const bool ended = testing::eventually([&] {
        const auto states = rig->client.events("soundStateChanged");
        return states.size() > reported && states.back().payload["object"]["state"] == 5;
    });
    EXPECT_TRUE(ended) << "the sound did not report its end";
    EXPECT_LT(levelAfterBufferingDb(record()), -80.0) << "the sound goes on";
    command("EnableMuteMic", false);
}

// Background sounds govern the sounds a voice plays beneath itself: off, its looping tone leaves the virtual
// microphone while the voice goes on; on, the tone is back.
TEST_F(EngineSwitchesSound, BackgroundSoundsOffTakesTheVoicesOwnSoundsOffTheVirtualMicrophone) {
    const std::string voiceDocument = R"({"voice": {"graph": {"items": [{"type": "FAudioNodeMix", "items": [
        {"type": "FAudioNodePitchN", "attributes": {"shift": 0.4, "window": 2048}},
        {"type": "FAudioNodeWav", "attributes": {"file": "beneath.wav", "loop": 1, "volume": 0.6}}]}]}}})";
    const std::string package =
        testing::makeZip({{"background.xml", voiceDocument}, {"beneath.wav", beepFile("beneath.wav", 2)}});
    const std::string encoded = base64(package);
    selectVoice("background", {encoded.begin(), encoded.end()});
    const bool heard = testing::eventually([] { return beepLevel(record()) > 0.1; }, 30s);
    ASSERT_TRUE(heard) << "the voice's background tone is not heard";

    command("enableBackgroundSounds", false);
    const std::vector<float> off = record();
    EXPECT_LT(beepLevel(off), 0.001) << "the background tone is still heard";
    EXPECT_TRUE(testrig::carriesTone(off, kHigher)) << "the voice itself changed";
    command("enableBackgroundSounds", true);
    const std::vector<float> on = record();
    EXPECT_GT(beepLevel(on), 0.1) << "the background tone does not come back";
    EXPECT_TRUE(testrig::carriesTone(on, kHigher));
}

}  // namespace
}  // namespace kestrane::audioagent
