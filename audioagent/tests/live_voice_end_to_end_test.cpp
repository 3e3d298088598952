#include "BareClientXrunFloor.hpp"
#include "LiveAudioRig.hpp"
#include "kestrane/audioagent/AudioPlaybackEngine.hpp"
#include "kestrane/audioagent/AudioProcessingEngine.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SoundFileSamples.hpp"
#include "kestrane/testing/SpeakingPitch.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

// The model runtime allocates inside every run of an AI voice, on the voice's model thread. With the
// sanitizer's default quarantine of 256 MB of freed memory, recycling it took that thread 17 ms now and then
// (every five seconds or so), which the live tests counted as the voice's lost blocks. A use after free of
// anything freed in the last 16 MB is still caught.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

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

// The rig and the engine, streaming from the rig's microphone to the virtual microphone.
class LiveVoiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const auto started = playback.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId());
        ASSERT_TRUE(started.ok()) << started.error().description;
    }

    void loadVoice(const std::string& name, const std::string& description) {
        const auto loaded = engine.loadVoice(name, name, description, "", std::nullopt, {});
        ASSERT_TRUE(loaded.ok()) << loaded.error().description;
    }

    LiveAudioRig rig;
    AudioProcessingEngine engine;
    // A loaded machine may hold the callbacks up for a while: the watchdog is not what these tests are about.
    const StreamWatchdogConfig watchdog{10000, 300};
    AudioPlaybackEngine playback{rig.connection, engine, {watchdog, watchdog, 256}};
};

// A microphone's speech through the engine's streams: the virtual microphone carries it at the voice's
// pitch, and so does the monitor on the headphones (another sink, at another rate).
TEST_F(LiveVoiceEndToEnd, SpeechReachesTheVirtualMicrophonePitchShiftedAndTheMonitorOnAnotherSink) {
    const std::vector<float> speech = testing::spokenPhrase(
        "Hello there. This is a test of the live voice path, from the microphone through the engine to the "
        "virtual microphone.",
        speechRate, 0.5, 0.5);
    ASSERT_FALSE(speech.empty()) << "espeak-ng or sox is missing";
    const double inputPitch = testing::speakingPitch(speech, speechRate);
    ASSERT_GT(inputPitch, 0.0);

    ASSERT_NO_FATAL_FAILURE(loadVoice("higher", higherVoice));

    const auto recordings = rig.server.playWhileRecording(
        LiveAudioRig::microphoneSink, speech, speechRate,
        {rig.virtualDevice.monitorSourceName(), LiveAudioRig::monitorOf(LiveAudioRig::headphonesSink)});
    playback.stopStreaming();

    const double virtualPitch = testing::speakingPitch(recordings[0]);
    EXPECT_NEAR(virtualPitch / inputPitch, 1.0 + pitchShift, 0.15)
        << "input " << inputPitch << " Hz, virtual microphone " << virtualPitch << " Hz";
    const double monitorPitch = testing::speakingPitch(recordings[1]);
    EXPECT_NEAR(monitorPitch / inputPitch, 1.0 + pitchShift, 0.15)
        << "input " << inputPitch << " Hz, monitor " << monitorPitch << " Hz";
}

// The level of each `frame` samples, less its mean: what lines up a voice and its delayed copy at a coarse
// step without caring for the fine phase.
std::vector<float> envelope(const std::vector<float>& samples, std::size_t frame) {
    std::vector<float> levels;
    for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
        levels.push_back(static_cast<float>(dsp::testing::rms(samples.data() + at, frame)));
    }
    const float mean =
        levels.empty() ? 0.0f : std::accumulate(levels.begin(), levels.end(), 0.0f) / static_cast<float>(levels.size());
    for (float& level : levels) {
        level -= mean;
    }
    return levels;
}

// How a piece of a source comes back in a delayed copy: the least-squares gain and the correlation (1: the
// same waveform) at the delay where they correlate best.
struct PieceMatch {
    double gain = 0;
    double correlation = -1;
};

// `copyEnergy[n]`: the energy of the copy's first n samples.
PieceMatch bestMatch(const float* piece, std::size_t length, const std::vector<float>& copy,
                     const std::vector<double>& copyEnergy, std::size_t firstDelay, std::size_t lastDelay) {
    PieceMatch best;
    const double pieceEnergy = std::inner_product(piece, piece + length, piece, 0.0);
    for (std::size_t at = firstDelay; at <= lastDelay && at + length <= copy.size(); ++at) {
        const double crossed = std::inner_product(piece, piece + length, copy.data() + at, 0.0);
        const double energy = copyEnergy[at + length] - copyEnergy[at];
        if (energy > 0 && crossed / std::sqrt(pieceEnergy * energy) > best.correlation) {
            best = {crossed / pieceEnergy, crossed / std::sqrt(pieceEnergy * energy)};
        }
    }
    return best;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The speech's voiced pieces of 100 ms matched one by one in the copy within 200 ms of the delay of the
// whole, found up to a second (a live stream on a loaded machine may lose or stretch a few blocks, which moves the
// later pieces): the median gain and correlation.
PieceMatch compare(const std::vector<float>& source, const std::vector<float>& copy, int sampleRate) {
    const auto piece = static_cast<std::size_t>(sampleRate / 10);
    const std::size_t step = piece / 20;
    const std::size_t delay = dsp::testing::measuredLag(envelope(source, step), envelope(copy, step),
                                                        static_cast<std::size_t>(sampleRate) / step) *
                              step;
    std::vector<double> copyEnergy(copy.size() + 1, 0.0);
    for (std::size_t n = 0; n < copy.size(); ++n) {
        copyEnergy[n + 1] = copyEnergy[n] + static_cast<double>(copy[n]) * copy[n];
    }
    std::vector<double> gains, correlations;
    for (std::size_t at = 0; at + piece <= source.size(); at += piece) {
        if (dsp::testing::rms(source.data() + at, piece) < 0.01) {
            continue;  // a pause
        }
        const std::size_t near = at + delay;
        const PieceMatch match = bestMatch(source.data() + at, piece, copy, copyEnergy,
                                           near > 2 * piece ? near - 2 * piece : 0, near + 2 * piece);
        gains.push_back(match.gain);
        correlations.push_back(match.correlation);
    }
    if (gains.size() < 5) {
        return {};
    }
    return {median(gains), median(correlations)};
}

// A voice document with a DTLN node loads through the engine interface and runs in the live path: the
// speech played into the microphone comes out of the virtual microphone as the identity models make it,
// the same waveform, later, scaled by the overlap sum of the analysis windows.
TEST_F(LiveVoiceEndToEnd, ADtlnVoiceCarriesTheSpeechToTheVirtualMicrophoneScaledByItsWindows) {
    ai::testing::useTestModelKeys();
    std::vector<float> speech =
        testing::spokenPhrase("Noise suppression runs on every block of the microphone.", speechRate, 0.5, 0.5);
    ASSERT_FALSE(speech.empty()) << "espeak-ng or sox is missing";
    // Quiet enough that the windows' gain of about two keeps the result below full scale.
    for (float& sample : speech) {
        sample *= 0.3f;
    }

    ASSERT_TRUE(engine.setContentPath(ai::testing::fixture("dtln")).ok());
    ASSERT_NO_FATAL_FAILURE(loadVoice("denoise", ai::testing::dtlnIdentityVoice));

    const auto recordings =
        rig.server.playWhileRecording(LiveAudioRig::microphoneSink, speech, speechRate,
                                      {rig.virtualDevice.monitorSourceName()}, std::chrono::seconds(1));
    playback.stopStreaming();

    const std::vector<float> recorded = testing::soundFileSamples(recordings[0], speechRate);
    ASSERT_GT(recorded.size(), speech.size());
    const PieceMatch copy = compare(speech, recorded, speechRate);
    const std::vector<double> overlapSum = ai::testing::dtlnIdentityOverlapSum();
    const double windowsGain =
        std::accumulate(overlapSum.begin(), overlapSum.end(), 0.0) / static_cast<double>(overlapSum.size());
    EXPECT_GT(copy.correlation, 0.9);
    EXPECT_NEAR(copy.gain, windowsGain, 0.1 * windowsGain);
}

// A DTLN voice of the published network's size keeps up with the streams as a bare client does: over a minute
// at the default latency its xruns stay within the floor of BareClientXrunFloor. The voice did run: a tone
// played into the microphone afterwards comes out at the level its generated weights give it, far below the
// tone's own (a voice that ran nothing would pass it unchanged).
TEST_F(LiveVoiceEndToEnd, AFullSizeDtlnVoiceHasNoMoreXrunsInAMinuteThanABareClient) {
    if (const auto busy = BareClientXrunFloor::busyMachine()) {
        GTEST_SKIP() << *busy;
    }
    ai::testing::useTestModelKeys();
    ASSERT_TRUE(engine.setContentPath(ai::testing::fixture("dtln")).ok());
    ASSERT_NO_FATAL_FAILURE(loadVoice("denoise", ai::testing::dtlnVoice("dtln_full")));

    const auto minute = BareClientXrunFloor::overAMinute(playback, LiveAudioRig::headphonesSink,
                                                         rig.server.folder() / "bare-client.log", playback.xruns());
    EXPECT_TRUE(playback.isStreaming());
    minute.expectWithinTheFloor();

    constexpr int toneRate = 48000;
    constexpr double toneHz = 700.0;
    constexpr double toneLevel = 0.5;
    std::vector<float> tone(toneRate);
    for (std::size_t n = 0; n < tone.size(); ++n) {
        tone[n] =
            static_cast<float>(toneLevel * std::sin(2 * std::numbers::pi * toneHz * static_cast<double>(n) / toneRate));
    }
    const auto recordings = rig.server.playWhileRecording(
        LiveAudioRig::microphoneSink, tone, toneRate, {rig.virtualDevice.monitorSourceName()}, std::chrono::seconds(1));
    playback.stopStreaming();
    const std::vector<float> recorded = testing::soundFileSamples(recordings[0], toneRate);
    constexpr std::size_t window = toneRate / 10;
    double loudest = 0.0;
    double loudestRms = 0.0;
    for (std::size_t at = 0; at + window <= recorded.size(); at += window / 4) {
        const std::vector<float> piece(recorded.begin() + at, recorded.begin() + at + window);
        loudest = std::max(loudest, 2.0 * std::abs(dsp::testing::spectrumAt(piece, toneHz, toneRate)) / window);
        loudestRms = std::max(loudestRms, dsp::testing::rms(piece.data(), window));
    }
    // The generated weights give back about a fiftieth of the tone at its own pitch, and a fifth of its level spread
    // over other pitches.
    EXPECT_LT(loudest, toneLevel / 4);
    EXPECT_GT(loudestRms, toneLevel / 50);
}

// An EndToEnd voice on its worker in the live path: tones at 3 and 6 kHz played into the microphone come out
// of the virtual microphone as the identity network gives them back, at their levels; a tone at 1.5 kHz,
// which the network does not give back, does not come through.
TEST_F(LiveVoiceEndToEnd, AnEndToEndVoiceCarriesTheMicrophonesTonesToTheVirtualMicrophone) {
    ai::testing::useTestModelKeys();
    constexpr int toneRate = 48000;
    std::vector<float> tones(toneRate * 3 / 2);
    for (std::size_t n = 0; n < tones.size(); ++n) {
        const double t = static_cast<double>(n) / toneRate;
        tones[n] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 3000 * t) +
                                      0.1 * std::sin(2 * std::numbers::pi * 6000 * t) +
                                      0.1 * std::sin(2 * std::numbers::pi * 1500 * t));
    }
    ASSERT_TRUE(engine.setContentPath(ai::testing::fixture("endtoend")).ok());
    ASSERT_NO_FATAL_FAILURE(
        loadVoice("e2e", ai::testing::endToEndVoice("VAudioNodeAiEndToEndConsumerProducer", "e2e_identity")));

    const auto recordings = rig.server.playWhileRecording(LiveAudioRig::microphoneSink, tones, toneRate,
                                                          {rig.virtualDevice.monitorSourceName()},
                                                          std::chrono::seconds(1));
    playback.stopStreaming();

    const std::vector<float> recorded = testing::soundFileSamples(recordings[0], toneRate);
    ASSERT_GT(recorded.size(), tones.size() / 2);
    // The loudest tenth of a second at 3 kHz lies inside the tones, wherever the path's latency put them.
    constexpr std::size_t window = toneRate / 10;
    double low = 0, high = 0, other = 0;
    for (std::size_t at = 0; at + window <= recorded.size(); at += window / 4) {
        const std::vector<float> piece(recorded.begin() + at, recorded.begin() + at + window);
        const double level = 2.0 * std::abs(dsp::testing::spectrumAt(piece, 3000, toneRate)) / window;
        if (level > low) {
            low = level;
            high = 2.0 * std::abs(dsp::testing::spectrumAt(piece, 6000, toneRate)) / window;
            other = 2.0 * std::abs(dsp::testing::spectrumAt(piece, 1500, toneRate)) / window;
        }
    }
    EXPECT_NEAR(dsp::testing::toDb(low / 0.2), 0.0, 1.0);
    EXPECT_NEAR(dsp::testing::toDb(high / 0.1), 0.0, 1.0);
    EXPECT_LT(dsp::testing::toDb(other / 0.1), -30.0);
}

}  // namespace
}  // namespace kestrane::audioagent
