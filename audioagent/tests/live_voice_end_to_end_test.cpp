#include "LiveAudioRig.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/testing/SpeakingPitch.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <gtest/gtest.h>

namespace kestrane::audioagent {
namespace {

constexpr int speechRate = 16000;
constexpr double pitchShift = 0.4;  // the pitch becomes 1.4 times the speaker's

const std::string higherVoice = R"({"voice": {
    "parameters": {"items": [
      {"type": "FAudioParameter", "attributes": {"ID": "Shift", "input": 0.4, "min": 0, "max": 0.5, "exposed": 1}}]},
    "graph": {"items": [
      {"type": "FAudioNodeTube", "attributes": {"ID": "main"}, "items": [
        {"type": "FAudioNodePitchN", "attributes": {"ID": "pitch", "shift": "@Shift", "window": 4096}}]}]}}})";

// A microphone's speech through the engine's streams: the virtual microphone carries it at the voice's
// pitch, and so does the monitor on the headphones (another sink, at another rate).
TEST(LiveVoiceEndToEnd, SpeechReachesTheVirtualMicrophonePitchShiftedAndTheMonitorOnAnotherSink) {
    const std::vector<float> speech = testing::spokenPhrase(
        "Hello there. This is a test of the live voice path, from the microphone through the engine to the "
        "virtual microphone.",
        speechRate, 0.5, 0.5);
    ASSERT_FALSE(speech.empty()) << "espeak-ng or sox is missing";
    const double inputPitch = testing::speakingPitch(speech, speechRate);
    ASSERT_GT(inputPitch, 0.0);

    LiveAudioRig rig;
    AudioProcessingEngine engine;
    // A loaded machine may hold the callbacks up for a while: the watchdog is not what this test is about.
    const StreamWatchdogConfig watchdog{10000, 300};
    AudioPlaybackEngine playback(rig.connection, engine, {watchdog, watchdog, 256});
    const auto started = playback.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId());
    ASSERT_TRUE(started.ok()) << started.error().description;
    const auto loaded = engine.loadVoice("higher", "higher", higherVoice, "", std::nullopt, {});
    ASSERT_TRUE(loaded.ok()) << loaded.error().description;

    const auto recordings = rig.server.playWhileRecording(
        LiveAudioRig::microphoneSink, speech, speechRate,
        {rig.virtualDevice.monitorSourceName(), std::string(LiveAudioRig::headphonesSink) + ".monitor"});
    playback.stopStreaming();

    const double virtualPitch = testing::speakingPitch(recordings[0]);
    EXPECT_NEAR(virtualPitch / inputPitch, 1.0 + pitchShift, 0.15)
        << "input " << inputPitch << " Hz, virtual microphone " << virtualPitch << " Hz";
    const double monitorPitch = testing::speakingPitch(recordings[1]);
    EXPECT_NEAR(monitorPitch / inputPitch, 1.0 + pitchShift, 0.15)
        << "input " << inputPitch << " Hz, monitor " << monitorPitch << " Hz";
}

}  // namespace
}  // namespace kestrane::audioagent
