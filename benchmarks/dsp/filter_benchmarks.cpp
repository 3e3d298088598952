#include "BenchmarkSignals.hpp"

#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/dsp/BiquadFilterEQ.hpp"

using namespace kestrane::dsp;
using namespace kestrane::dsp::bench;

namespace {

// Blocks are refilled from the same input each round, so repeated in-place filtering cannot drift
// into limiting or subnormal territory.
void BM_BiquadFilterMono(benchmark::State& state) {
  BiquadFilter filter(1000.0f, 6.0f, 1.0f, Peaking, kSampleRate);
  const auto input = noiseBlock(kBlock);
  auto block = input;
  for (auto _ : state) {
    block = input;
    filter.process(block.data(), block.size());
    benchmark::ClobberMemory();
  }
  reportPerSample(state, kBlock);
}
BENCHMARK(BM_BiquadFilterMono);

void BM_BiquadFilterStereo(benchmark::State& state) {
  BiquadFilter filter(1000.0f, 6.0f, 1.0f, Peaking, kSampleRate);
  const auto inputLeft = noiseBlock(kBlock, 1), inputRight = noiseBlock(kBlock, 2);
  auto left = inputLeft, right = inputRight;
  for (auto _ : state) {
    left = inputLeft;
    right = inputRight;
    filter.processStereo(left.data(), right.data(), kBlock);
    benchmark::ClobberMemory();
  }
  reportPerSample(state, 2 * kBlock);
}
BENCHMARK(BM_BiquadFilterStereo);

BiquadFilterEQ bellSection() {
  BiquadFilterEQ section(kSampleRate, BiquadFilterEQ::PeakingBell);
  section.setFrequency(1000.0f);
  section.setQ(1.0f);
  section.setGain(6.0f);
  section.update();
  return section;
}

void BM_BiquadFilterEQMono(benchmark::State& state) {
  BiquadFilterEQ section = bellSection();
  const auto coefficients = section.getCoefficients();
  const auto input = noiseBlock(kBlock);
  auto block = input;
  for (auto _ : state) {
    block = input;
    for (float& x : block) x = section.process(coefficients.data(), 5, x);
    benchmark::ClobberMemory();
  }
  reportPerSample(state, kBlock);
}
BENCHMARK(BM_BiquadFilterEQMono);

void BM_BiquadFilterEQStereo(benchmark::State& state) {
  BiquadFilterEQ section = bellSection();
  const auto coefficients = section.getCoefficients();
  const auto inputLeft = noiseBlock(kBlock, 1), inputRight = noiseBlock(kBlock, 2);
  auto left = inputLeft, right = inputRight;
  for (auto _ : state) {
    left = inputLeft;
    right = inputRight;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const auto [l, r] = section.processStereo(coefficients.data(), 5, left[i], right[i]);
      left[i] = l;
      right[i] = r;
    }
    benchmark::ClobberMemory();
  }
  reportPerSample(state, 2 * kBlock);
}
BENCHMARK(BM_BiquadFilterEQStereo);

} // namespace
