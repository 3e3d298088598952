// Per-frame and per-sample costs of the analysis pieces: the multi-resolution spectrum of one frame, the
// polyphase interpolator with double and fixed-point positions (outputs per second), and the decimating
// filters of the 110, 222 and 579-tap rows (input samples per second).
#include "kestrane/signal/MultiResolutionSpectrum.hpp"
#include "kestrane/signal/MultirateFilter.hpp"
#include "kestrane/signal/PolyphaseInterpolator.hpp"

#include "BenchmarkNoise.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace kestrane::signal;

namespace {

// Frame length and rate of the pitch tracker's analysis: 705 samples at 11025 Hz (a 1024-point transform).
template <class Spectrum>
void multiResolutionFrame(benchmark::State& state, WindowType type) {
    auto spectrum = std::make_unique<Spectrum>();
    const std::vector<float> frame = benchmarkNoise(705);
    std::vector<float> power, packed;
    int bins = 0;
    // An untimed call with the same arguments, so that work needed only the first time, such as
    // growing the output vectors, stays out of the loop.
    spectrum->compute(frame.data(), 705, type, power, bins, &packed, 1.0f, 11025.0f);
    for (auto _ : state) {
        spectrum->compute(frame.data(), 705, type, power, bins, &packed, 1.0f, 11025.0f);
        benchmark::DoNotOptimize(power.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void MultiResolutionSpectrumSplitRadix(benchmark::State& state) {
    multiResolutionFrame<LuTransRT::CMultiResolutionSpectrum>(state, WindowType::BlackmanHarris74);
}
// Same frame and window as the split-radix run, with the class from the other namespace, so the
// two results compare the implementations.
void MultiResolutionSpectrumRadix2(benchmark::State& state) {
    multiResolutionFrame<LuF0RT::CMultiResolutionSpectrum>(state, WindowType::BlackmanHarris74);
}
// Same class as the split-radix run; only the window type differs, so the gap between them comes
// from the window.
void MultiResolutionSpectrumComplexKernels(benchmark::State& state) {
    multiResolutionFrame<LuTransRT::CMultiResolutionSpectrum>(state, WindowType::WarpedCosine4);
}

constexpr int interpolatedOutputs = 1024;

// The flag is a template argument, so the choice of method is made at compile time and adds no
// branch to the loop.
template <bool fixedPoint>
void interpolation(benchmark::State& state) {
    PolyphaseInterpolator interpolator;
    interpolator.useBuiltInTable();
    // Starting at 0.25 and stepping by 1.37, the last of the 1024 outputs lies near input position
    // 1401.8, so 2048 samples leave a wide margin for the filter's reach.
    const std::vector<float> input = benchmarkNoise(2 * interpolatedOutputs);
    std::vector<float> output(interpolatedOutputs);
    for (auto _ : state) {
        if constexpr (fixedPoint) {
            interpolator.interpolateFixed(input.data(), 0.25, 1.37, output.data(), interpolatedOutputs);
        } else {
            interpolator.interpolate(input.data(), 0.25, 1.37, output.data(), interpolatedOutputs);
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * interpolatedOutputs);
}

void Interpolate(benchmark::State& state) { interpolation<false>(state); }
void InterpolateFixed(benchmark::State& state) { interpolation<true>(state); }

// The argument is the decimation factor at 48 kHz: 4 (110 taps), 8 (222), 16 (579).
template <class Filter>
void decimation(benchmark::State& state) {
    // The filter is created once and keeps running over the same 256 samples, so creation is not
    // timed.
    auto filter = Filter::create(static_cast<int>(state.range(0)), 48000.0);
    const std::vector<float> input = benchmarkNoise(256);
    // As long as the input, which is more than enough: a factor of 4 leaves about 64 outputs per
    // block and 16 about 16.
    std::vector<float> output(256);
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter->process(256, input.data(), output.data()));
    }
    // Counts inputs, not outputs, so the rates for different factors can be compared directly.
    state.SetItemsProcessed(state.iterations() * 256);
    // Shows which filter the factor selected, so a changed table is noticed in the results.
    state.counters["taps"] = filter->taps();
}

void DecimateFused(benchmark::State& state) { decimation<LuTransRT::CPolyphaseMultiRateProcessing>(state); }
// Gets the same noise and factors as DecimateFused, so results with equal arguments compare the
// two classes.
void DecimateMultiplyAdd(benchmark::State& state) { decimation<LuF0RT::CPolyphaseMultiRateProcessing>(state); }

}  // namespace

BENCHMARK(MultiResolutionSpectrumSplitRadix);
BENCHMARK(MultiResolutionSpectrumRadix2);
BENCHMARK(MultiResolutionSpectrumComplexKernels);
BENCHMARK(Interpolate);
BENCHMARK(InterpolateFixed);
BENCHMARK(DecimateFused)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(DecimateMultiplyAdd)->Arg(4)->Arg(8)->Arg(16);
