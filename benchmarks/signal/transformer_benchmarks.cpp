// The voice transformer as the timbre effect runs it: 10 s of a voice-like signal (a pulse train gliding
// between 110 and 220 Hz with pauses) in 256-sample blocks, for 1 and 3 sounding voices at 44.1 and 48 kHz and
// pitch ratios 0.5, 1 and 2. Reported: the real-time factor (processing time over audio time, so 0.1 is 10 %
// of a core) and the per-block time's mean, 99th percentile and maximum in microseconds.
#include "kestrane/signal/TimbreEffectSettings.hpp"
#include "kestrane/signal/TransformerState.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace kestrane::signal;

namespace {

// Runs a multi-voice transformer over a synthetic voice and reports its load and the spread of its
// block times. The input is prepared before the loop; each iteration then builds a fresh
// transformer, sets its voices and streams the signal through block by block. Two clocks run
// together: one around the whole pass for the real-time factor, one around each call for the
// distribution.
constexpr int block = 256;

std::vector<float> voiceLike(int seconds, int rate) {
    std::vector<float> out(static_cast<std::size_t>(seconds) * rate);
    double phase = 0.0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        // Silent for the last half second of every 2.5 s, four times in 10 s. The phase below
        // keeps advancing meanwhile.
        const bool pause = std::fmod(t, 2.5) > 2.0;
        const double hz = 165.0 + 55.0 * std::sin(2.0 * std::numbers::pi * 0.3 * t);
        double sum = 0.0;
        // Harmonics stop at the 40th or at 0.45 of the rate. At 220 Hz the 40th lies at 8800 Hz,
        // below the 19845 Hz limit for 44.1 kHz.
        for (int k = 1; k * hz < 0.45 * rate && k <= 40; ++k)
            sum += std::cos(k * phase) / k;
        // Floats on a 16-bit scale: where all 40 harmonics align, the sum is about 4.28 and the
        // sample about 14000.
        out[n] = pause ? 0.0f : static_cast<float>(0.1 * sum * 32767.0);
        // Accumulating the phase keeps the wave continuous while the pitch glides. Wrapping by a
        // full turn is harmless because the harmonics are whole multiples.
        phase = std::fmod(phase + 2.0 * std::numbers::pi * hz / rate, 2.0 * std::numbers::pi);
    }
    return out;
}

void TimbreTransformer(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int voices = static_cast<int>(state.range(1));
    const float ratio = static_cast<float>(state.range(2)) / 100.0f;
    const std::vector<float> input = voiceLike(10, rate);
    std::vector<double> blockMicros;
    std::vector<float> left(block), right(block);
    double seconds = 0.0;
    for (auto _ : state) {
        LuTransRT::CTransformer parameters;
        applyTimbreEffectSettings(parameters, static_cast<float>(rate), true, false, 2);
        RegionListSet shared;
        TransformerState transformer(static_cast<float>(rate), parameters, shared, 3, 2);
        for (int v = 0; v < 3; ++v) {
            // All three voices exist in every case; the unused ones are turned down to -200 dB. At
            // 200 percent the ratios are 2.0, 2.2 and 2.4.
            transformer.controls(v).levelDb = v < voices ? 0.0f : -200.0f;
            transformer.controls(v).pitchRatio = ratio * (1.0f + 0.1f * v);
        }
        // The distribution describes the last iteration only, whereas seconds adds up over all of
        // them and is divided by their number.
        blockMicros.clear();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t offset = 0; offset + block <= input.size(); offset += block) {
            const auto before = std::chrono::steady_clock::now();
            transformer.process(input.data() + offset, left.data(), right.data(), block, true);
            blockMicros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count());
            benchmark::DoNotOptimize(left.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(blockMicros.begin(), blockMicros.end());
    double mean = 0.0;
    for (double value : blockMicros)
        mean += value;
    state.counters["realtime_factor"] = seconds / (10.0 * static_cast<double>(state.iterations()));
    state.counters["block_us_mean"] = mean / static_cast<double>(blockMicros.size());
    // Relies on the sort above. At 44.1 kHz there are 1722 whole blocks, so this is entry 1704;
    // the last 168 samples are not processed.
    state.counters["block_us_p99"] = blockMicros[blockMicros.size() * 99 / 100];
    state.counters["block_us_max"] = blockMicros.back();
}

}  // namespace

BENCHMARK(TimbreTransformer)
    ->ArgNames({"rate", "voices", "ratio_percent"})
    ->ArgsProduct({{44100, 48000}, {1, 3}, {50, 100, 200}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
