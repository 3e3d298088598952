// The generated configured voice, one engine block at a time inline on one core, the engine at 48 kHz:
// the real-time factor and the 99th-percentile block time beside the block's budget.
#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace kestrane::ai;
using Clock = std::chrono::steady_clock;

constexpr int engineRate = 48000;

void LuConvVoiceBlocks(benchmark::State& state) {
    kestrane::ai::testing::useTestModelKeys();
    LuConvSettings settings;
    settings.sampleRate = engineRate;
    settings.modelPath = kestrane::ai::testing::fixture("luconv");
    settings.modelDescriptor = "luconv_voice";
    LuConvProcessorMonolithic processor(settings);
    processor.setParameter(LuConvProcessorMonolithic::seedParameterId, 42.0f);
    const auto block = static_cast<std::size_t>(state.range(0));
    std::vector<float> input(static_cast<std::size_t>(engineRate) * 4);
    for (std::size_t n = 0; n < input.size(); ++n) {
        const double t = static_cast<double>(n) / engineRate;
        input[n] = static_cast<float>(0.2 * std::sin(2 * 3.14159265 * 180 * t) * (0.6 + 0.4 * std::sin(9 * t)));
    }
    std::vector<float> samples(block);
    std::vector<double> seconds;
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), block, samples.begin());
        at = (at + block) % (input.size() - block);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(processor.process(samples.data(), block));
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    double total = 0;
    for (const double s : seconds) {
        total += s;
    }
    const double budget = static_cast<double>(block) / engineRate;
    state.counters["rtf"] = total / static_cast<double>(seconds.size()) / budget;
    state.counters["p99_ms"] = 1000.0 * seconds[seconds.size() * 99 / 100];
    state.counters["budget_ms"] = 1000.0 * budget;
}
BENCHMARK(LuConvVoiceBlocks)->Arg(256)->Arg(480)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
