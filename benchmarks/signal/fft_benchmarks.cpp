// The library's two real FFTs beside FFTW (single precision, a measured plan) on the same random frame in
// the same run: nanoseconds per forward transform of each and "ratio", ours over FFTW's.
#include "kestrane/signal/PackedRealFft.hpp"

#include "BenchmarkNoise.hpp"
#include "RunTiming.hpp"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kestrane::signal;

namespace {

// Compares the forward transforms of two in-house FFT engines with FFTW's over a range of lengths.
// The peer class owns FFTW's buffers and plan, while the shared template feeds both sides one
// noise frame and sums their times separately. Both sides copy the frame into their working buffer
// inside the timed run, so that cost falls on each alike.
class FftwPeer {
public:
    explicit FftwPeer(int length)
        : length_(length),
          in_(fftwf_alloc_real(length)),
          out_(fftwf_alloc_complex(length / 2 + 1)),
          plan_(fftwf_plan_dft_r2c_1d(length, in_, out_, FFTW_MEASURE)) {}
    ~FftwPeer() {
        fftwf_destroy_plan(plan_);
        fftwf_free(in_);
        fftwf_free(out_);
    }
    void forward(const std::vector<float>& frame) {
        std::copy_n(frame.data(), length_, in_);
        fftwf_execute(plan_);
        benchmark::DoNotOptimize(out_);
    }

private:
    int length_;
    float* in_;
    fftwf_complex* out_;
    fftwf_plan plan_;
};

template <class Engine>
void forwardBesideFftw(benchmark::State& state, const Engine& engine) {
    const auto length = static_cast<int>(state.range(0));
    const std::vector<float> frame = benchmarkNoise(length);
    std::vector<float> buffer(length);
    FftwPeer peer(length);
    // Keeps the work per length roughly level: 7812 runs at 256 samples, 244 at 8192.
    const int runs = std::max(1, 2000000 / length);
    double oursNs = 0.0;
    double peerNs = 0.0;
    for (auto _ : state) {
        oursNs += nanosecondsPerRun(runs, [&](int) {
            // The engine works in place, so the frame is restored before each run; otherwise it
            // would transform its own previous output.
            std::copy(frame.begin(), frame.end(), buffer.begin());
            engine.forward(buffer.data(), length);
            benchmark::DoNotOptimize(buffer.data());
        });
        peerNs += nanosecondsPerRun(runs, [&](int) { peer.forward(frame); });
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_ns"] = oursNs / iterations;
    state.counters["fftw_ns"] = peerNs / iterations;
    state.counters["ratio"] = oursNs / peerNs;
}

void SplitRadixBesideFftw(benchmark::State& state) { forwardBesideFftw(state, SplitRadixPackedFft{}); }

void Radix2BesideFftw(benchmark::State& state) {
    // Built once, before the timing, and reused for later lengths.
    static const auto engine = std::make_unique<Radix2PackedFft>();
    forwardBesideFftw(state, *engine);
}

}  // namespace

BENCHMARK(SplitRadixBesideFftw)->RangeMultiplier(2)->Range(256, 8192)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Radix2BesideFftw)->RangeMultiplier(2)->Range(256, 8192)->Iterations(5)->Unit(benchmark::kMillisecond);
