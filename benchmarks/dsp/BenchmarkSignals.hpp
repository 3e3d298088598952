#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kestrane::dsp::bench {

constexpr std::size_t kBlock = 256;
constexpr float kSampleRate = 44100.0f;

// Voice-level noise: every kernel sees realistic, non-trivial data.
inline std::vector<float> noiseBlock(std::size_t count, std::uint32_t seed = 1, float amplitude = 0.3f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> out(count);
    for (float& v : out)
        v = uniform(random);
    return out;
}

// Reports the time per processed sample (per channel-sample for stereo kernels) as "per_sample".
inline void reportPerSample(benchmark::State& state, std::size_t samplesPerIteration) {
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * samplesPerIteration),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times `process(block, frames)` on a mono noise block that is refilled from the same input every round,
// so repeated in-place processing cannot drift into limiting or subnormal territory.
template <class Process>
void runMonoBlocks(benchmark::State& state, Process&& process) {
    const auto input = noiseBlock(kBlock);
    auto block = input;
    for (auto _ : state) {
        block = input;
        process(block.data(), kBlock);
        benchmark::ClobberMemory();
    }
    reportPerSample(state, kBlock);
}

// The stereo form: `process(left, right, frames)` on two independent noise channels.
template <class Process>
void runStereoBlocks(benchmark::State& state, Process&& process) {
    const auto inputLeft = noiseBlock(kBlock, 1), inputRight = noiseBlock(kBlock, 2);
    auto left = inputLeft, right = inputRight;
    for (auto _ : state) {
        left = inputLeft;
        right = inputRight;
        process(left.data(), right.data(), kBlock);
        benchmark::ClobberMemory();
    }
    reportPerSample(state, 2 * kBlock);
}

}  // namespace kestrane::dsp::bench
