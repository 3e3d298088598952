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
#include <atomic>
#include <fmt/format.h>
#include <thread>
#include <chrono>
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

// The engine on the stream's thread, held up for `stall` once a second of audio, as a busy core holds the
// thread up: the playback streams run dry, the capture comes in a burst and the playback backlog corrects.
class StallingProcessor final : public IAudioBlockProcessor {
public:
    StallingProcessor(AudioProcessingEngine& engine, std::chrono::milliseconds stall) : engine_(engine), stall_(stall) {}

    int setSampleRate(std::uint32_t sampleRate) override {
        rate_ = sampleRate;
        return engine_.setSampleRate(sampleRate);
    }
    int process(float* const* channels, std::size_t channelCount, std::size_t frames) override {
        frames_ += frames;
        if (rate_ > 0 && frames_ >= rate_) {
            frames_ = 0;
            ++stalls_;
            std::this_thread::sleep_for(stall_);
        }
        return engine_.process(channels, channelCount, frames);
    }
    int readStreamingOutput(const float* const* processed, float* const* output, std::size_t channelCount,
                            std::size_t frames) override {
        return engine_.readStreamingOutput(processed, output, channelCount, frames);
    }
    int readMonitorOutput(const float* const* processed, float* const* output, std::size_t channelCount,
                          std::size_t frames) override {
        return engine_.readMonitorOutput(processed, output, channelCount, frames);
    }
    std::size_t stalls() const { return stalls_.load(); }

private:
    AudioProcessingEngine& engine_;
    const std::chrono::milliseconds stall_;
    std::size_t rate_ = 0;
    std::size_t frames_ = 0;
    std::atomic<std::size_t> stalls_{0};
};

// The example voice "higher" (voices/higher.json): its window's two taps meet a 220 Hz tone within a few tenths
// of its level, where the window of 4096 above nearly cancels it at every turn.
const std::string exampleHigherVoice = R"({"voice": {"graph": {"items": [
    {"type": "FAudioNodeTube", "attributes": {"ID": "main"}, "items": [
      {"type": "FAudioNodePitchN", "attributes": {"ID": "pitch", "shift": 0.4, "window": 2048}}]}]}}})";

// Where a tone through the pitch voice breaks: 50 ms stretches, a tenth of a stretch apart, in which the voice's
// tone falls below half its usual level or the microphone's pitch and its octave rise above a tenth of it.
// Consecutive stretches are one break.
struct Breaks {
    double voiceLevel = 0.0;  // the median of the voice's tone over the stretches
    std::vector<double> at;   // seconds from the start of each break
};

Breaks breaksIn(const std::vector<float>& samples, int rate, double microphoneHz) {
    const std::size_t stretch = static_cast<std::size_t>(rate / 20);
    const std::size_t step = stretch / 10;
    std::vector<double> voice;
    std::vector<double> beside;
    for (std::size_t start = 0; start + stretch <= samples.size(); start += step) {
        voice.push_back(dsp::testing::windowedAmplitude(samples, start, stretch, microphoneHz * (1.0 + pitchShift), rate));
        beside.push_back(std::max(dsp::testing::windowedAmplitude(samples, start, stretch, microphoneHz, rate),
                                  dsp::testing::windowedAmplitude(samples, start, stretch, 2.0 * microphoneHz, rate)));
    }
    Breaks breaks;
    if (voice.empty())
        return breaks;
    std::vector<double> sorted = voice;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    breaks.voiceLevel = sorted[sorted.size() / 2];
    bool inBreak = false;
    for (std::size_t index = 0; index < voice.size(); ++index) {
        const bool broken = voice[index] < 0.5 * breaks.voiceLevel || beside[index] > 0.1 * breaks.voiceLevel;
        if (broken && !inBreak)
            breaks.at.push_back(static_cast<double>(index * step) / rate);
        inBreak = broken;
    }
    return breaks;
}

std::string listed(const std::vector<double>& seconds) {
    std::string text;
    for (const double at : seconds)
        text += fmt::format("{:.2f} s ", at);
    return text;
}

// The pitch voice on a steady tone, rendered offline through the engine and recorded from the virtual
// microphone while the stream's thread is held up for 40 ms once a second: the offline render has no break,
// and the recording has about one for each hold-up (the gap where the streams ran dry) and for each further
// underrun, although the backlog corrected after each. A correction spliced where the tone's phase does not go
// on cancelled it for a moment and spread it over other frequencies: a second break at nearly every hold-up (18
// to 20 breaks over the same nine seconds after 12 hold-ups, where the splices that keep the phase give 10).
TEST(LiveVoiceCorrections, TheVoiceOnTheVirtualMicrophoneBreaksOnlyWhereItsStreamsRanDryAndItsOfflineRenderNowhere) {
    constexpr int rate = 48000;
    constexpr double microphoneHz = 220.0;
    const std::vector<float> tone = dsp::testing::sine(microphoneHz, rate, 12 * rate, 0.3f);
    AudioProcessingEngine engine;
    ASSERT_TRUE(engine.loadVoice("higher", "higher", exampleHigherVoice, "", std::nullopt, {}).ok());

    ASSERT_EQ(engine.setSampleRate(rate), 0);
    std::vector<float> offline(tone.size());
    constexpr std::size_t block = 256;
    std::vector<float> processed(block);
    for (std::size_t at = 0; at + block <= tone.size(); at += block) {
        std::copy_n(tone.begin() + static_cast<long>(at), block, processed.begin());
        float* in[] = {processed.data()};
        float* out[] = {offline.data() + at};
        ASSERT_EQ(engine.process(in, 1, block), 0);
        ASSERT_EQ(engine.readStreamingOutput(in, out, 1, block), 0);
    }
    // Past the voice's own start (its window fills).
    const std::vector<float> rendered(offline.begin() + rate, offline.end() - rate);
    const Breaks reference = breaksIn(rendered, rate, microphoneHz);
    ASSERT_GT(reference.voiceLevel, 0.1);
    ASSERT_TRUE(reference.at.empty()) << "the offline render breaks at " << listed(reference.at);

    LiveAudioRig rig;
    StallingProcessor stalling(engine, std::chrono::milliseconds(40));
    const StreamWatchdogConfig watchdog{10000, 300};
    AudioPlaybackEngine playback{rig.connection, stalling, {watchdog, watchdog, 256}};
    ASSERT_TRUE(playback.startStreaming(rig.microphoneId(), rig.virtualMicrophoneId(), rig.headphonesId()).ok());
    const auto before = playback.xruns();
    const auto recordings = rig.server.playWhileRecording(LiveAudioRig::microphoneSink, tone, rate,
                                                          {rig.virtualDevice.monitorSourceName()});
    const auto xruns = playback.xruns();
    playback.stopStreaming();
    const std::vector<float> recorded = testing::soundFileSamples(recordings[0], rate);
    // The first two seconds hold the streams' start, the last the recorder's end.
    ASSERT_GT(recorded.size(), static_cast<std::size_t>(12 * rate));
    const std::vector<float> middle(recorded.begin() + 2 * rate, recorded.end() - rate);
    const Breaks live = breaksIn(middle, rate, microphoneHz);
    ASSERT_GT(live.voiceLevel, 0.1) << "the voice does not reach the virtual microphone";
    const auto corrections = (xruns.driftCorrections - before.driftCorrections) + (xruns.overruns - before.overruns);
    const auto underruns = xruns.underruns - before.underruns;
    const std::size_t stalls = stalling.stalls();
    if (corrections < stalls / 2)
        GTEST_SKIP() << stalls << " hold-ups brought only " << corrections << " corrections: nothing to tell";
    // Each hold-up runs both playback streams dry; the virtual microphone's other underruns each may break it,
    // and a quarter more leaves room for a recorder held up on a busy machine.
    const std::size_t furtherUnderruns = underruns > 2 * stalls ? underruns - 2 * stalls : 0;
    EXPECT_LE(live.at.size(), stalls + stalls / 4 + furtherUnderruns)
        << stalls << " hold-ups, " << corrections << " corrections, " << underruns << " underruns; breaks at "
        << listed(live.at);
}

}  // namespace
}  // namespace kestrane::audioagent
