/*
 * Times a forward transform followed by its inverse, for real and for complex input, at
 * power-of-two sizes. The input is written once into the span that init() returns, and each
 * iteration passes the forward result straight to the inverse.
 */
#include "kestrane/dsp/FFTAlgo.hpp"
#include "kestrane/dsp/FFTAlgoComplex.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

using kestrane::core::FFTAlgo;
using kestrane::core::FFTAlgoComplex;

namespace {

// One iteration is a forward and an inverse transform of N points, as a spectral frame costs.
void realForwardInverse(benchmark::State& state) {
    const auto length = static_cast<int>(state.range(0));
    FFTAlgo fft;
    std::span<float> frame = fft.init(length);
    for (int i = 0; i < length; ++i) {
        frame[i] = static_cast<float>(std::sin(0.1 * i));
    }
    for (auto _ : state) {
        float* spectrum = fft.forward(frame);
        benchmark::DoNotOptimize(fft.inverse(spectrum));
    }
    // An item is one forward and inverse pair, not one point, so item rates fall as the length
    // grows.
    state.SetItemsProcessed(state.iterations());
}

void complexForwardInverse(benchmark::State& state) {
    const auto length = static_cast<int>(state.range(0));
    FFTAlgoComplex fft;
    std::span<std::complex<float>> input = fft.init(length);
    for (int i = 0; i < length; ++i) {
        input[i] = std::polar(1.0f, 0.1f * static_cast<float>(i));
    }
    for (auto _ : state) {
        float* spectrum = fft.forward(input);
        benchmark::DoNotOptimize(fft.inverse(spectrum));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Doubling from 64 to 4096 gives seven sizes.
BENCHMARK(realForwardInverse)->RangeMultiplier(2)->Range(64, 4096);
BENCHMARK(complexForwardInverse)->RangeMultiplier(2)->Range(64, 4096);
