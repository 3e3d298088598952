// Every AI family in each of its forms as the engine runs it: 256-sample blocks at 48 kHz, one every 5.33 ms
// of wall time (paced as a device would call), on whatever core the run is given (taskset -c N for one).
// Per family and form: the real-time factor (the process's CPU time over the audio's duration, so a
// worker's frames count); the 99th-percentile and longest CPU time of a block's call ("p99_ms", "max_ms":
// the process's for an inline form, whose frames may run on the node's frame thread, the calling thread's
// for a worker form) beside the 5.3 ms budget, and the same in wall time ("wall_p99_ms", "wall_max_ms"),
// which a loaded machine stretches; and the blocks a worker left without output once it had started.
#include "DirectRuns.hpp"
#include "VoiceBlockTimes.hpp"
#include "kestrane/ai/KsAiDtlnProcessor.hpp"
#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kestrane::ai;
using kestrane::benchmarks::Clock;
using kestrane::benchmarks::processCpuSeconds;

constexpr int engineRate = 48000;
constexpr std::size_t block = 256;
constexpr int blocks = 1000;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

template <class Processor>
void paceBlocks(benchmark::State& state, Processor& processor, bool onWorker) {
    processor.start();
    const std::vector<float> input = kestrane::benchmarks::voiceLike(static_cast<std::size_t>(engineRate) * 4, engineRate);
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * static_cast<long long>(block) / engineRate);
    std::vector<float> samples(block);
    std::vector<double> seconds, wallSeconds;
    const auto blockCpu = onWorker ? threadCpuSeconds : processCpuSeconds;
    std::size_t at = 0;
    int dropouts = 0;
    bool started = false;
    double cpu = 0.0;
    for (auto _ : state) {
        seconds.clear();
        wallSeconds.clear();
        const double cpuBefore = processCpuSeconds();
        auto due = Clock::now();
        for (int n = 0; n < blocks; ++n) {
            std::this_thread::sleep_until(due);
            due += period;
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), block, samples.begin());
            at = (at + block) % (input.size() - block);
            const auto start = Clock::now();
            const double cpuStart = blockCpu();
            const std::size_t delivered = processor.process(samples.data(), block);
            seconds.push_back(blockCpu() - cpuStart);
            wallSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            started = started || delivered != 0;
            dropouts += started && delivered == 0 ? 1 : 0;
        }
        cpu += processCpuSeconds() - cpuBefore;
    }
    processor.stop();
    std::sort(seconds.begin(), seconds.end());
    std::sort(wallSeconds.begin(), wallSeconds.end());
    const double audio = static_cast<double>(blocks) * static_cast<double>(state.iterations()) * block / engineRate;
    state.counters["rtf"] = cpu / audio;
    state.counters["p99_ms"] = 1000.0 * seconds[seconds.size() * 99 / 100];
    state.counters["max_ms"] = 1000.0 * seconds.back();
    state.counters["wall_p99_ms"] = 1000.0 * wallSeconds[wallSeconds.size() * 99 / 100];
    state.counters["wall_max_ms"] = 1000.0 * wallSeconds.back();
    state.counters["budget_ms"] = 1000.0 * static_cast<double>(block) / engineRate;
    state.counters["dropouts"] = dropouts;
}

template <class Settings>
Settings settingsIn(const char* folder, const char* descriptor) {
    kestrane::ai::testing::useTestModelKeys();
    Settings settings;
    settings.sampleRate = engineRate;
    settings.modelPath = kestrane::ai::testing::fixture(folder);
    settings.modelDescriptor = descriptor;
    return settings;
}

template <class Processor, class Settings>
void runFamily(benchmark::State& state, const Settings& settings, const std::string& label, bool onWorker) {
    Processor processor(settings);
    paceBlocks(state, processor, onWorker);
    state.SetLabel(label);
}

// A family's voice in its inline form or on its worker.
template <class Settings, class Inline, class Worker>
void runForm(benchmark::State& state, const char* folder, const char* voice, bool onWorker) {
    const auto settings = settingsIn<Settings>(folder, voice);
    if (onWorker) {
        runFamily<Worker>(state, settings, std::string(voice) + " worker", true);
    } else {
        runFamily<Inline>(state, settings, std::string(voice) + " inline", false);
    }
}

void LuConvBlocks(benchmark::State& state) {
    runForm<LuConvSettings, LuConvProcessorMonolithic, LuConvProcessorConsumerProducer>(state, "luconv", "luconv_voice",
                                                                                        state.range(0) == 1);
}
BENCHMARK(LuConvBlocks)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

const char* const lumbraVoices[] = {"lumbra24", "lumbra32"};

void LumbraBlocks(benchmark::State& state) {
    runForm<LumbraNodeSettings, LumbraProcessorMonolithic, LumbraProcessorConsumerProducer>(
        state, "lumbra", lumbraVoices[state.range(0)], state.range(1) == 1);
}
BENCHMARK(LumbraBlocks)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

const char* const doZudu3Voices[] = {"dozudu3_v3_32", "dozudu3_v4_default"};

void DoZudu3Blocks(benchmark::State& state) {
    runForm<DoZudu3NodeSettings, KsAiDoZudu3ProcessorMonolithic, KsAiDoZudu3ProcessorConsumerProducer>(
        state, "dozudu3", doZudu3Voices[state.range(0)], state.range(1) == 1);
}
BENCHMARK(DoZudu3Blocks)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

void EndToEndBlocks(benchmark::State& state) {
    runForm<AiNodeSettings, KsAiEndToEndProcessorMonolithic, KsAiEndToEndProcessorConsumerProducer>(
        state, "endtoend", "e2e_weighty", state.range(0) == 1);
}
BENCHMARK(EndToEndBlocks)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The noise suppressor has its inline form only.
void DtlnBlocks(benchmark::State& state) {
    runFamily<KsAiDtlnProcessor>(state, settingsIn<AiNodeSettings>("dtln", "dtln_full"), "dtln_full inline", false);
}
BENCHMARK(DtlnBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
