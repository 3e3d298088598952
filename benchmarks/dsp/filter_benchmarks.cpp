/*
 * Times two peaking filters with the same nominal settings, 1000 Hz, 6 dB and Q 1, on mono and
 * stereo noise. BiquadFilter takes a whole block per call, while BiquadFilterEQ is called once per
 * frame from a loop here, so its figures include that per-call cost.
 */
#include "BenchmarkSignals.hpp"

#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/dsp/BiquadFilterEQ.hpp"

using namespace kestrane::dsp;
using namespace kestrane::dsp::bench;

namespace {

void BM_BiquadFilterMono(benchmark::State& state) {
    BiquadFilter filter(1000.0f, 6.0f, 1.0f, Peaking, kSampleRate);
    runMonoBlocks(state, [&](float* block, std::size_t frames) { filter.process(block, frames); });
}
BENCHMARK(BM_BiquadFilterMono);

void BM_BiquadFilterStereo(benchmark::State& state) {
    BiquadFilter filter(1000.0f, 6.0f, 1.0f, Peaking, kSampleRate);
    runStereoBlocks(state,
                    [&](float* left, float* right, std::size_t frames) { filter.processStereo(left, right, frames); });
}
BENCHMARK(BM_BiquadFilterStereo);

BiquadFilterEQ bellSection() {
    BiquadFilterEQ section(kSampleRate, BiquadFilterEQ::PeakingBell);
    section.setFrequency(1000.0f);
    section.setQ(1.0f);
    section.setGain(6.0f);
    // Comes after all three setters, so that the coefficients read by the callers reflect every
    // setting.
    section.update();
    return section;
}

void BM_BiquadFilterEQMono(benchmark::State& state) {
    BiquadFilterEQ section = bellSection();
    // Fetched once, before timing starts, so the loop measures filtering and not coefficient
    // design.
    const auto coefficients = section.getCoefficients();
    runMonoBlocks(state, [&](float* block, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i)
            block[i] = section.process(coefficients.data(), 5, block[i]);
    });
}
BENCHMARK(BM_BiquadFilterEQMono);

void BM_BiquadFilterEQStereo(benchmark::State& state) {
    BiquadFilterEQ section = bellSection();
    const auto coefficients = section.getCoefficients();
    runStereoBlocks(state, [&](float* left, float* right, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            // One call advances both channels and returns the pair, which is written back in
            // place.
            const auto [l, r] = section.processStereo(coefficients.data(), 5, left[i], right[i]);
            left[i] = l;
            right[i] = r;
        }
    });
}
BENCHMARK(BM_BiquadFilterEQStereo);

}  // namespace
