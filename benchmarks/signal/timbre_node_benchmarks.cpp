// The timbre node on 10 s of espeak-ng speech (with the pauses between its sentences) in 256-frame blocks,
// for 1 and 3 sounding voices at 44.1 and 48 kHz and pitch ratios 0.5, 1 and 2, beside the formant pitch
// shifter node (SoundTouch) on the same input at the same shift. Reported: the real-time factor (processing
// time over audio time: 0.1 is 10 % of a core), the per-block time's mean, 99th percentile and maximum in
// microseconds, and "ratio", the timbre node's time over the formant shifter's.
#include "kestrane/nodes/pitch/VAudioNodeFormantPitchShifter.hpp"
#include "kestrane/nodes/pitch/VAudioNodeTimbre.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

using namespace kestrane::core::nodes;

namespace {

constexpr std::size_t block = 256;
constexpr int seconds = 10;

const std::vector<float>& speech(int rate) {
    static std::map<int, std::vector<float>> made;
    auto& samples = made[rate];
    if (samples.empty()) {
        const std::vector<float> phrase = kestrane::testing::spokenPhrase(
            "The quick brown fox jumps over the lazy dog. A voice changer turns every block of the microphone into "
            "something new.",
            rate, 0.3, 0.5);
        if (phrase.empty())
            return samples;
        samples.resize(static_cast<std::size_t>(seconds) * rate);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = phrase[i % phrase.size()];
    }
    return samples;
}

struct BlockTimes {
    double total = 0.0;
    std::vector<double> micros;
};

BlockTimes runBlocks(FAudioNode& node, const std::vector<float>& input) {
    BlockTimes times;
    std::vector<float> samples(block);
    for (std::size_t offset = 0; offset + block <= input.size(); offset += block) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(offset), block, samples.begin());
        const auto before = std::chrono::steady_clock::now();
        node.processMono(samples.data(), block);
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count();
        benchmark::DoNotOptimize(samples.data());
        times.micros.push_back(micros);
        times.total += micros * 1e-6;
    }
    return times;
}

void TimbreNodeOnSpeech(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int voices = static_cast<int>(state.range(1));
    const float semitones = static_cast<float>(state.range(2));
    const std::vector<float>& input = speech(rate);
    if (input.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    NodeConstructorContext context;
    context.sampleRate = static_cast<float>(rate);
    context.maxBlockSize = block;
    BlockTimes timbre;
    BlockTimes formant;
    for (auto _ : state) {
        VAudioNodeTimbre node(context);
        node.setParameter(VAudioNodeTimbre::semitonesId, semitones);
        // The node sounds one voice; for the 3-voice rows the other two are switched on in its transformer.
        auto& transformer = const_cast<kestrane::dsp::TimbreEngine&>(node.engine()).runtime()->state();
        for (int v = 1; v < voices; ++v) {
            transformer.controls(v).levelDb = 0.0f;
            transformer.controls(v).pitchRatio = 1.0f + 0.1f * static_cast<float>(v);
        }
        timbre = runBlocks(node, input);
        VAudioNodeFormantPitchShifter shifter(context);
        shifter.setParameter(VAudioNodeFormantPitchShifter::semitonesId, semitones);
        formant = runBlocks(shifter, input);
    }
    std::sort(timbre.micros.begin(), timbre.micros.end());
    double mean = 0.0;
    for (double value : timbre.micros)
        mean += value;
    state.counters["realtime_factor"] = timbre.total / seconds;
    state.counters["block_us_mean"] = mean / static_cast<double>(timbre.micros.size());
    state.counters["block_us_p99"] = timbre.micros[timbre.micros.size() * 99 / 100];
    state.counters["block_us_max"] = timbre.micros.back();
    state.counters["formant_realtime_factor"] = formant.total / seconds;
    state.counters["ratio"] = timbre.total / formant.total;
}

}  // namespace

BENCHMARK(TimbreNodeOnSpeech)
    ->ArgNames({"rate", "voices", "semitones"})
    ->ArgsProduct({{44100, 48000}, {1, 3}, {-12, 0, 12}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
