// How much of a voice the spectral pitch shifter keeps an octave down, plain and keeping formants, beside
// `rubberband --formant` on the same recording in the same run: the share of the input's voiced frames
// still voiced, the harmonics-to-noise ratio over them and the distance from the input's spectral
// envelope (kestrane/testing/VoiceQuality.hpp defines the three). The inputs are recorded prompts of
// Debian's asterisk-core-sounds-en-g722 (decoded by ffmpeg) and two espeak-ng voices; a case whose tools
// are missing is skipped with the reason.
#include "kestrane/nodes/pitch/VAudioNodePitchFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SoundFileSamples.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"
#include "kestrane/testing/VoiceQuality.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

using kestrane::core::nodes::FAudioNodeTubeFFT;
using kestrane::core::nodes::VAudioNodePitchFFT;
using kestrane::testing::ChildProcess;
using kestrane::testing::VoiceQuality;

namespace {

constexpr int rate = 44100;
constexpr int fftSize = 2048;
constexpr int overlap = 4;
constexpr std::size_t blockFrames = 256;

std::vector<float> ourShift(const std::vector<float>& input, bool keepFormants) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, static_cast<float>(fftSize));
    tube.setParameter(FAudioNodeTubeFFT::overlapId, static_cast<float>(overlap));
    auto* shifter = new VAudioNodePitchFFT();
    shifter->setParameter(VAudioNodePitchFFT::semitonesId, -12.0f);
    shifter->setParameter(VAudioNodePitchFFT::formantsId, keepFormants ? 1.0f : 0.0f);
    tube.addChild(shifter, -1);
    // The chain's output comes a whole frame after its input.
    constexpr std::size_t latency = fftSize;
    std::vector<float> samples = input;
    samples.resize(input.size() + latency, 0.0f);
    for (std::size_t start = 0; start < samples.size(); start += blockFrames) {
        tube.processMono(samples.data() + start, std::min(blockFrames, samples.size() - start));
    }
    return {samples.begin() + latency, samples.end()};
}

// rubberband's own output is aligned with its input; empty when it or sox is missing.
std::vector<float> rubberbandShift(const std::vector<float>& input) {
    const ScratchFolder folder;
    const std::string raw = folder.file("in.f32");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(float)));
    const std::string in = folder.file("in.wav");
    const std::string out = folder.file("out.wav");
    if (ChildProcess::run(
            {"sox", "-t", "f32", "-c", "1", "-r", std::to_string(rate), raw, "-e", "floating-point", in}) != 0 ||
        ChildProcess::run({"rubberband", "-q", "--pitch", "-12", "--formant", in, out}) != 0) {
        return {};
    }
    return kestrane::testing::soundFileSamples(out, rate);
}

void report(benchmark::State& state, const std::string& prefix, const VoiceQuality& quality, double inputHnr) {
    state.counters[prefix + "voiced_%"] = 100.0 * quality.voicedKept;
    state.counters[prefix + "hnr_dB"] = quality.harmonicsToNoiseDb;
    state.counters[prefix + "hnr_loss_dB"] = inputHnr - quality.harmonicsToNoiseDb;
    state.counters[prefix + "envelope_dB"] = quality.envelopeDistanceDb;
}

void measure(benchmark::State& state, const std::vector<float>& input) {
    if (input.empty()) {
        state.SkipWithError("no input: ffmpeg, asterisk-core-sounds-en-g722, espeak-ng or sox is missing");
        return;
    }
    std::vector<float> plain;
    std::vector<float> formants;
    std::vector<float> peer;
    for (auto _ : state) {
        plain = ourShift(input, false);
        formants = ourShift(input, true);
        peer = rubberbandShift(input);
    }
    if (peer.empty()) {
        state.SkipWithError("rubberband (rubberband-cli) or sox is missing");
        return;
    }
    const VoiceQuality original = kestrane::testing::voiceQuality(input, input, rate);
    const VoiceQuality ours = kestrane::testing::voiceQuality(input, formants, rate);
    const VoiceQuality theirs = kestrane::testing::voiceQuality(input, peer, rate);
    state.counters["frames"] = original.voicedFrames;
    state.counters["input_hnr_dB"] = original.harmonicsToNoiseDb;
    report(state, "plain_", kestrane::testing::voiceQuality(input, plain, rate), original.harmonicsToNoiseDb);
    report(state, "formant_", ours, original.harmonicsToNoiseDb);
    report(state, "rubberband_", theirs, original.harmonicsToNoiseDb);
    state.counters["hnr_formant_minus_rubberband_dB"] = ours.harmonicsToNoiseDb - theirs.harmonicsToNoiseDb;
}

void RecordedPrompt(benchmark::State& state, const char* name) {
    measure(state, kestrane::testing::recordedPrompt(name, rate));
}

void SpokenByEspeak(benchmark::State& state, const char* speaker) {
    measure(state, kestrane::testing::spokenPhrase(
                       "Hello there, how are you doing today? I am fine, thank you. The weather is lovely.", rate, 0.2,
                       0.2, speaker));
}

}  // namespace

BENCHMARK_CAPTURE(RecordedPrompt, demo_congrats, "demo-congrats")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecordedPrompt, demo_echotest, "demo-echotest")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecordedPrompt, vm_options, "vm-options")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecordedPrompt, conf_usermenu, "conf-usermenu-162")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SpokenByEspeak, female, "en+f3")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SpokenByEspeak, male, "")->Iterations(1)->Unit(benchmark::kMillisecond);
