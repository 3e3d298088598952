// Every AI family in each of its forms as the engine runs it: 256-sample blocks at 48 kHz, one every 5.33 ms
// of wall time (paced as a device would call), on whatever core the run is given (taskset -c N for one).
// Per family and form: the real-time factor (the process's CPU time over the audio's duration, so a
// worker's frames count: "rtf" over the whole run, "median_rtf" the median over stretches of whole hops);
// the 99th-percentile and longest CPU time of a block's call ("p99_ms", "max_ms": the process's for an
// inline form, whose frames may run on the node's frame thread, the calling thread's for a worker form)
// beside the 5.3 ms budget, and the same in wall time ("wall_p99_ms", "wall_max_ms"), which a loaded
// machine stretches; the run's wall time over the audio's ("wall_over_audio", 1 while the voice keeps up
// with the device); and the blocks a worker left without output once it had started. The voices that read
// weights of a size memory must serve (Lumbra, DoZudu3) run inline beside their bound: after the voice's
// run, a run of its own paced the same and as long, of one bare read per block of as many bytes as their
// weights hold (Lumbra's files, which hold every layer; the layers of DoZudu3's network), the floor of
// reading every weight once per hop ("bound_rtf", that read's CPU time over a hop's duration, the median
// over the same stretches, and "rtf_over_bound", median_rtf over bound_rtf). Neither run shares the caches
// with the other, and a voice that overruns its blocks does not push its bound's reads late.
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
#include <cmath>
#include <cstddef>
#include <numeric>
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
constexpr double blockSeconds = static_cast<double>(block) / engineRate;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// A run of calls paced as a device calls: one every block's duration of wall time from the first. Per call,
// the process's CPU time from its start to the next one's ("cpu", the sleep between them costs none), and
// the call's own time on `callClock` and in wall time.
struct PacedRun {
    std::vector<double> cpu, callCpu, callWall;
    double wallSeconds = 0.0;  // to the last call's end or due end, whichever came later
};

template <class Call>
PacedRun runPaced(int count, Call&& call, double (*callClock)()) {
    PacedRun run;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * static_cast<long long>(block) / engineRate);
    const auto first = Clock::now();
    auto due = first;
    std::vector<double> cpuAtStarts;
    cpuAtStarts.reserve(static_cast<std::size_t>(count) + 1);
    for (int n = 0; n < count; ++n) {
        std::this_thread::sleep_until(due);
        due += period;
        cpuAtStarts.push_back(processCpuSeconds());
        const auto start = Clock::now();
        const double callStart = callClock();
        call();
        run.callCpu.push_back(callClock() - callStart);
        run.callWall.push_back(kestrane::benchmarks::secondsOf(Clock::now() - start));
    }
    std::this_thread::sleep_until(due);
    cpuAtStarts.push_back(processCpuSeconds());
    for (int n = 0; n < count; ++n)
        run.cpu.push_back(cpuAtStarts[n + 1] - cpuAtStarts[n]);
    run.wallSeconds = kestrane::benchmarks::secondsOf(Clock::now() - first);
    return run;
}

// The fewest blocks that hold whole hops (15 blocks of 5.33 ms hold 16 hops of 5 ms), so that every stretch
// of them runs as many frames; where none up to a tenth of the run does, a tenth of the run.
int blocksOfWholeHops(double hopSeconds) {
    const double hopsPerBlock = blockSeconds / hopSeconds;
    for (int n = 1; n < blocks / 10; ++n) {
        const double hops = n * hopsPerBlock;
        if (std::abs(hops - std::round(hops)) < 1e-6 * hops)
            return n;
    }
    return blocks / 10;
}

// The median over consecutive stretches of `stretch` blocks of the CPU time they took over the time their
// blocks stand for, `secondsPerBlock` each.
double medianOverStretches(const std::vector<double>& perBlock, int stretch, double secondsPerBlock) {
    std::vector<double> factors;
    for (std::size_t at = 0; at + static_cast<std::size_t>(stretch) <= perBlock.size(); at += stretch) {
        const double cpu = std::accumulate(perBlock.begin() + static_cast<std::ptrdiff_t>(at),
                                           perBlock.begin() + static_cast<std::ptrdiff_t>(at + stretch), 0.0);
        factors.push_back(cpu / (stretch * secondsPerBlock));
    }
    return kestrane::benchmarks::median(std::move(factors));
}

double percentileMs(std::vector<double> seconds, int percent) {
    std::sort(seconds.begin(), seconds.end());
    return 1000.0 * seconds[std::min(seconds.size() - 1, seconds.size() * percent / 100)];
}

// The voice's blocks paced, and where boundBytes is set its bound after them: a paced run as long of one
// bare read of that many bytes per block, each read standing for one hop.
template <class Processor>
void paceBlocks(benchmark::State& state, Processor& processor, bool onWorker, std::size_t boundBytes) {
    const auto& context = processor.getContext();
    const double hopSeconds = static_cast<double>(context.hopSize()) / context.modelSampleRate();
    const int stretch = blocksOfWholeHops(hopSeconds);
    const std::vector<float> input =
        kestrane::benchmarks::voiceLike(static_cast<std::size_t>(engineRate) * 4, engineRate);
    std::vector<float> samples(block);
    std::size_t at = 0;
    int dropouts = 0;
    bool started = false;
    const auto processBlock = [&] {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), block, samples.begin());
        at = (at + block) % (input.size() - block);
        const std::size_t delivered = processor.process(samples.data(), block);
        started = started || delivered != 0;
        dropouts += started && delivered == 0 ? 1 : 0;
    };
    std::vector<double> cpu, callCpu, callWall;
    double wall = 0.0;
    processor.start();
    for (auto _ : state) {
        const PacedRun run = runPaced(blocks, processBlock, onWorker ? threadCpuSeconds : processCpuSeconds);
        cpu.insert(cpu.end(), run.cpu.begin(), run.cpu.end());
        callCpu.insert(callCpu.end(), run.callCpu.begin(), run.callCpu.end());
        callWall.insert(callWall.end(), run.callWall.begin(), run.callWall.end());
        wall += run.wallSeconds;
    }
    processor.stop();
    const double audio = static_cast<double>(cpu.size()) * blockSeconds;
    const double medianRtf = medianOverStretches(cpu, stretch, blockSeconds);
    state.counters["rtf"] = std::accumulate(cpu.begin(), cpu.end(), 0.0) / audio;
    state.counters["median_rtf"] = medianRtf;
    state.counters["p99_ms"] = percentileMs(callCpu, 99);
    state.counters["max_ms"] = 1000.0 * *std::max_element(callCpu.begin(), callCpu.end());
    state.counters["wall_p99_ms"] = percentileMs(callWall, 99);
    state.counters["wall_max_ms"] = 1000.0 * *std::max_element(callWall.begin(), callWall.end());
    state.counters["wall_over_audio"] = wall / audio;
    state.counters["budget_ms"] = 1000.0 * blockSeconds;
    state.counters["dropouts"] = dropouts;
    if (boundBytes > 0) {
        kestrane::benchmarks::BareRead bound(boundBytes);
        const PacedRun reads = runPaced(
            static_cast<int>(cpu.size()), [&bound] { bound.pass(); }, threadCpuSeconds);
        const double boundRtf = medianOverStretches(reads.callCpu, stretch, hopSeconds);
        state.counters["weights_MB"] = static_cast<double>(bound.bytes()) / 1e6;
        state.counters["bound_rtf"] = boundRtf;
        state.counters["rtf_over_bound"] = medianRtf / boundRtf;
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
    std::size_t boundBytes = 0;
    if constexpr (!std::is_null_pointer_v<WeightBytes>) {
        boundBytes = weightBytes(processor.getContext());
    }
    paceBlocks(state, processor, onWorker, boundBytes);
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
