// The AI voices' F0 calculators per 256-sample block at 48 kHz, beside the engine's classic YIN estimator
// updating as often (a 2048-sample frame every 256 samples) on the same voiced input: ns per block of each
// and each over YIN. Also the neural runtime's step alone (one 5 ms frame per call at 24 kHz: mel analysis,
// encoder and two dense layers) and the F0 input resampler per block.
#include "kestrane/dsp/YinPitchEstimator.hpp"
#include "kestrane/signal/F0Calculators.hpp"

#include "RunTiming.hpp"
#include "VoicedSource.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace kestrane::signal;

namespace {

// Times pitch trackers, a neural step and a resampler on synthetic voices and publishes the means
// as counters. The shared 48 kHz voice is built on first use and walked one block at a time; the
// number of steps leaves room for a whole YIN frame at the last one, so the calculators and YIN
// run equally often. Objects are constructed outside the inner timed runs, so the counters leave
// out set-up that the benchmark library's own time column includes.
constexpr int rate = 48000;
constexpr int block = 256;
constexpr int yinFrame = 2048;

const std::vector<float>& voice() {
    // The pitch climbs from 120 towards 180 Hz within each second, then drops back: sample 24000
    // gives 150 Hz, sample 48000 gives 120 Hz again.
    static const std::vector<float> signal =
        voicedSource(4 * rate, rate, [](int i) { return 120.0 + 60.0 * (i % rate) / rate; });
    return signal;
}

// (192000 - 2048) / 256 = 742 blocks; the last starts at 189696 and its YIN frame ends at 191744,
// inside the signal. The subtraction is unsigned, so the voice must be no shorter than one frame.
int blockCount() { return static_cast<int>((voice().size() - yinFrame) / block); }

template <class Calculator>
double perBlock(Calculator& calculator) {
    // The count is evaluated before the timing starts and touches the voice, so generating it is
    // not charged to the first calculator.
    return nanosecondsPerRun(blockCount(), [&](int i) {
        benchmark::DoNotOptimize(calculator.compute(voice().data() + static_cast<std::size_t>(i) * block));
    });
}

double yinPerBlock() {
    kestrane::dsp::YinPitchEstimator yin(yinFrame);
    std::vector<std::int16_t> integers(voice().size()), frame(yinFrame);
    // Done ahead of the timed runs. The cast truncates, 0.5 becoming 16383, and needs samples
    // within -1 to 1 to fit 16 bits.
    for (std::size_t i = 0; i < voice().size(); ++i)
        integers[i] = static_cast<std::int16_t>(voice()[i] * 32767.0f);
    return nanosecondsPerRun(blockCount(), [&](int i) {
        // Successive frames overlap by 1792 samples; this copy counts towards YIN's time.
        std::copy_n(integers.begin() + static_cast<std::ptrdiff_t>(i) * block, yinFrame, frame.begin());
        benchmark::DoNotOptimize(yin.estimate(frame, static_cast<float>(rate)));
    });
}

void F0CalculatorsPerBlockBesideYin(benchmark::State& state) {
    double sac = 0.0, dnn = 0.0, yin = 0.0;
    for (auto _ : state) {
        F0Calculator_SAC<F0ConfigCents> sacCalculator(rate, block);
        F0Calculator_DNN<F0ConfigCents> dnnCalculator(rate, block, {}, false);
        sac += perBlock(sacCalculator);
        dnn += perBlock(dnnCalculator);
        yin += yinPerBlock();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["sac_ns_per_block"] = sac / iterations;
    state.counters["dnn_ns_per_block"] = dnn / iterations;
    state.counters["yin_ns_per_block"] = yin / iterations;
    state.counters["sac_over_yin"] = sac / yin;
    state.counters["dnn_over_yin"] = dnn / yin;
}

void DnnF0StepPerFrame(benchmark::State& state) {
    const std::vector<float> signal = voicedSource(4 * 24000, 24000, [](int) { return 150.0; });
    constexpr int hop = 120;
    // 96000 / 120 - 9 = 791 steps. The last one ends at sample frameLength + 94800, which stays
    // inside the signal for frame lengths up to 1200.
    const int frames = static_cast<int>(signal.size()) / hop - 9;
    double stepNs = 0.0;
    for (auto _ : state) {
        DnnF0Runtime runtime;
        runtime.Configure(24000, hop, hop, "");
        float f0 = 0.0f, confidence = 0.0f;
        // Primes the runtime, untimed, with one hop less than a frame, so the first timed hop
        // completes a frame.
        runtime.Run(signal.data(), DnnF0Runtime::frameLength - hop, f0, confidence, 0);
        stepNs += nanosecondsPerRun(frames, [&](int i) {
            runtime.Run(signal.data() + DnnF0Runtime::frameLength - hop + static_cast<std::size_t>(i) * hop, hop, f0,
                        confidence, 0);
            benchmark::DoNotOptimize(f0);
        });
    }
    state.counters["ns_per_frame"] = stepNs / static_cast<double>(state.iterations());
}

void F0InputResamplerPerBlock(benchmark::State& state) {
    const float ratio = static_cast<float>(rate) / 24000.0f;
    std::vector<float> out(block);
    double ns = 0.0;
    for (auto _ : state) {
        F0InputResampler resampler;
        resampler.configure(block, 1);
        ns += nanosecondsPerRun(blockCount(), [&](int i) {
            // The ratio is input rate over output rate, 2 here, so 256 samples in become 128 out.
            resampler.process(voice().data() + static_cast<std::size_t>(i) * block, out.data(), ratio, block / 2);
            benchmark::DoNotOptimize(out.data());
        });
    }
    state.counters["ns_per_block"] = ns / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(F0CalculatorsPerBlockBesideYin)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(DnnF0StepPerFrame)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(F0InputResamplerPerBlock)->Iterations(3)->Unit(benchmark::kMillisecond);
