// Every AI family in each of its forms as the engine runs it: 256-sample blocks at 48 kHz, one every 5.33 ms
// of wall time (paced as a device would call), on whatever core the run is given (taskset -c N for one).
// Per family and form: the real-time factor (the process's CPU time over the audio's duration, so a
// worker's frames count); the 99th-percentile and longest CPU time of a block's call ("p99_ms", "max_ms":
// the process's for an inline form, whose frames may run on the node's frame thread, the calling thread's
// for a worker form) beside the 5.3 ms budget, and the same in wall time ("wall_p99_ms", "wall_max_ms"),
// which a loaded machine stretches; and the blocks a worker left without output once it had started. The
// voices that read weights of a size memory must serve (Lumbra, DoZudu3) run inline beside their bound in
// the same run: after each block, one bare read of as many bytes as their weights hold (Lumbra's files,
// which hold every layer; the layers of DoZudu3's network), the floor of reading every weight once per hop
// ("bound_rtf", that read's CPU time over a hop's duration, and "rtf_over_bound").
#include "BareRead.hpp"
#include "DirectRuns.hpp"
#include "VoiceBlockTimes.hpp"
#include "kestrane/ai/KsAiDtlnProcessor.hpp"
#include "kestrane/ai/KsAiEndToEndProcessors.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/ai/dozudu3/KsAiStrategyDoZudu3.hpp"
#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/ai/lumbra/LumbraFileHandler.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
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

// The bytes of a voice's weights and the duration of its hop, for the bare read beside it.
struct WeightBound {
    std::size_t bytes = 0;
    double hopSeconds = 0.0;
};

template <class Processor>
void paceBlocks(benchmark::State& state, Processor& processor, bool onWorker, WeightBound weights = {}) {
    std::unique_ptr<kestrane::benchmarks::BareRead> bound;
    if (weights.bytes > 0)
        bound = std::make_unique<kestrane::benchmarks::BareRead>(weights.bytes);
    double boundCpu = 0.0, boundTotal = 0.0;
    std::size_t boundPasses = 0;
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
            if (bound) {
                const double boundStart = threadCpuSeconds();
                bound->pass();
                boundCpu += threadCpuSeconds() - boundStart;
                ++boundPasses;
            }
        }
        cpu += processCpuSeconds() - cpuBefore - boundCpu;
        boundTotal += boundCpu;
        boundCpu = 0.0;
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
    if (bound) {
        // The mean pass, as the voice's factor is its mean block.
        const double boundRtf = boundTotal / static_cast<double>(boundPasses) / weights.hopSeconds;
        state.counters["weights_MB"] = static_cast<double>(bound->bytes()) / 1e6;
        state.counters["bound_rtf"] = boundRtf;
        state.counters["rtf_over_bound"] = cpu / audio / boundRtf;
    }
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

template <class Processor, class Settings, class WeightBytes = std::nullptr_t>
void runFamily(benchmark::State& state, const Settings& settings, const std::string& label, bool onWorker,
               WeightBytes weightBytes = nullptr) {
    Processor processor(settings);
    WeightBound bound;
    if constexpr (!std::is_null_pointer_v<WeightBytes>) {
        const auto& context = processor.getContext();
        bound = {weightBytes(context), static_cast<double>(context.hopSize()) / context.modelSampleRate()};
    }
    paceBlocks(state, processor, onWorker, bound);
    state.SetLabel(label);
}

// A family's voice in its inline form, beside the bare read of its weights where weightBytes gives their
// size from its context, or on its worker.
template <class Settings, class Inline, class Worker, class WeightBytes = std::nullptr_t>
void runForm(benchmark::State& state, const char* folder, const char* voice, bool onWorker,
             WeightBytes weightBytes = nullptr) {
    const auto settings = settingsIn<Settings>(folder, voice);
    if (onWorker) {
        runFamily<Worker>(state, settings, std::string(voice) + " worker", true);
    } else {
        runFamily<Inline>(state, settings, std::string(voice) + " inline", false, weightBytes);
    }
}

void LuConvBlocks(benchmark::State& state) {
    runForm<LuConvSettings, LuConvProcessorMonolithic, LuConvProcessorConsumerProducer>(state, "luconv", "luconv_voice",
                                                                                        state.range(0) == 1);
}
BENCHMARK(LuConvBlocks)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

const char* const lumbraVoices[] = {"lumbra24", "lumbra32"};

void LumbraBlocks(benchmark::State& state) {
    const char* voice = lumbraVoices[state.range(0)];
    runForm<LumbraNodeSettings, LumbraProcessorMonolithic, LumbraProcessorConsumerProducer>(
        state, "lumbra", voice, state.range(1) == 1, [voice](const LumbraContext&) {
            return LumbraFileHandler(kestrane::ai::testing::fixture("lumbra")).readWeights(voice).serialisedSize();
        });
}
BENCHMARK(LumbraBlocks)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

const char* const doZudu3Voices[] = {"dozudu3_v3_32", "dozudu3_v4_default"};

// The weights the voice's network multiplies in a hop. Its files are not their measure: the test voices'
// leave the gated blocks and sampling levels out, which the network holds at zero at their full sizes.
std::size_t doZudu3WeightBytes(const char* voice) {
    KsAiDoZudu3Context context(settingsIn<DoZudu3NodeSettings>("dozudu3", voice));
    const KsAiStrategyDoZudu3 chain(context);
    return chain.vocoder().network().weightCount() * sizeof(float);
}

void DoZudu3Blocks(benchmark::State& state) {
    const char* voice = doZudu3Voices[state.range(0)];
    runForm<DoZudu3NodeSettings, KsAiDoZudu3ProcessorMonolithic, KsAiDoZudu3ProcessorConsumerProducer>(
        state, "dozudu3", voice, state.range(1) == 1,
        [voice](const KsAiDoZudu3Context&) { return doZudu3WeightBytes(voice); });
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
