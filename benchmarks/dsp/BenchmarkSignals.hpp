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
  for (float& v : out) v = uniform(random);
  return out;
}

// Reports the time per processed sample (per channel-sample for stereo kernels) as "per_sample".
inline void reportPerSample(benchmark::State& state, std::size_t samplesPerIteration) {
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * samplesPerIteration),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace kestrane::dsp::bench
