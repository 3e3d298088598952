// The SAC pitch engine per 256-sample call at 44.1 and 48 kHz on a voiced signal, beside the project's YIN
// estimator updating as often (a 2048-sample frame every 256 samples, enough for 50 Hz) on the same input:
// both in ns per call and their ratio. Also the memory one engine holds and its delay, measured on a
// 150 -> 300 Hz step against the one it reports.
#include "kestrane/dsp/YinPitchEstimator.hpp"
#include "kestrane/signal/F0SacEngine.hpp"

#include "RunTiming.hpp"
#include "VoicedSource.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace kestrane::signal;

namespace {

constexpr int block = 256;
constexpr int yinFrame = 2048;

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Samples after a 150 -> 212 Hz step until the engine reports a pitch past the half-way point in cents (not an
// octave: a window holding both halves of an octave step is periodic at the lower pitch and holds it longer).
double measuredDelay(int rate) {
    F0SacEngine engine;
    engine.configure(rate, block, block);
    const auto signal = voicedSource(2 * rate, rate, [rate](int i) { return i < rate ? 150.0 : 212.0; });
    const float halfWay = static_cast<float>(1200.0 * std::log2(std::sqrt(150.0 * 212.0) / 440.0));
    for (int offset = 0; offset + block <= static_cast<int>(signal.size()); offset += block) {
        float cents = 0.0f;
        engine.compute(signal.data() + offset, cents, 1);
        if (offset + block > rate && cents > halfWay)
            return offset + block - rate;
    }
    return -1.0;
}

void SacEngineBesideYin(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const std::vector<float> input = voicedSource(4 * rate, rate, [](int) { return 180.0; });
    std::vector<std::int16_t> integers(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        integers[i] = static_cast<std::int16_t>(input[i] * 32767.0f);
    const int calls = static_cast<int>((input.size() - yinFrame) / block);

    const std::size_t before = heapInUse();
    auto engine = std::make_unique<F0SacEngine>();
    engine->configure(rate, block, block);
    const std::size_t engineBytes = heapInUse() - before;
    kestrane::dsp::YinPitchEstimator yin(yinFrame);
    std::vector<std::int16_t> yinInput(yinFrame);

    double sac = 0.0, peer = 0.0;
    for (auto _ : state) {
        sac = nanosecondsPerRun(calls, [&](int i) {
            float pitch = 0.0f;
            benchmark::DoNotOptimize(engine->compute(input.data() + static_cast<std::size_t>(i) * block, pitch, 1));
        });
        peer = nanosecondsPerRun(calls, [&](int i) {
            std::copy_n(integers.begin() + static_cast<std::ptrdiff_t>(i) * block, yinFrame, yinInput.begin());
            benchmark::DoNotOptimize(yin.estimate(yinInput, static_cast<float>(rate)));
        });
    }
    state.counters["sac_ns_per_call"] = sac;
    state.counters["yin_ns_per_call"] = peer;
    state.counters["sac_over_yin"] = sac / peer;
    state.counters["engine_bytes"] = static_cast<double>(engineBytes);
    state.counters["delay_reported"] = engine->getDelaySamples();
    state.counters["delay_measured"] = measuredDelay(rate);
}

}  // namespace

BENCHMARK(SacEngineBesideYin)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->Iterations(3);
