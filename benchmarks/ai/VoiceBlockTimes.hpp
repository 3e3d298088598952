#pragma once

// What the benchmarks of the voices on the engine's own layers share: a voice-like input and the timing of
// a processor fed one hop-sized block at a time, as real-time factor and 99th-percentile block time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kestrane::benchmarks {

// A 180 Hz tone whose level moves slowly, at `rate`.
inline std::vector<float> voiceLike(std::size_t count, int rate) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        samples[n] = static_cast<float>(0.2 * std::sin(2 * 3.14159265 * 180 * t) * (0.6 + 0.4 * std::sin(9 * t)));
    }
    return samples;
}

// Four seconds of voice-like input through the processor a hop at a time, each block timed: the counters
// "rtf" (mean block time over the hop's duration), "p99_ms" and "budget_ms" (5.3).
template <class Processor>
void timeVoiceBlocks(benchmark::State& state, Processor& processor, int rate) {
    using Clock = std::chrono::steady_clock;
    const std::size_t hop = processor.getContext().hopSize();
    const std::vector<float> input = voiceLike(static_cast<std::size_t>(rate) * 4, rate);
    std::vector<float> block(hop);
    std::vector<double> seconds;
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), hop, block.begin());
        at = (at + hop) % (input.size() - hop);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(processor.process(block.data(), hop));
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    double total = 0;
    for (const double s : seconds) {
        total += s;
    }
    const double budget = static_cast<double>(hop) / processor.getContext().modelSampleRate();
    state.counters["rtf"] = total / static_cast<double>(seconds.size()) / budget;
    state.counters["p99_ms"] = 1000.0 * seconds[seconds.size() * 99 / 100];
    state.counters["budget_ms"] = 5.3;
}

}  // namespace kestrane::benchmarks
