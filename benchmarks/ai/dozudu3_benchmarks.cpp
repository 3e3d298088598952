// Third-generation voices at their own sizes (the generated versions 3 and 4: weights left out of the
// files are zero at full size, which costs what trained ones cost), one hop-sized block at a time inline on
// one core with the engine at the model rate: the real-time factor, the 99th-percentile block time beside
// the 5.3 ms budget, and where the time goes: each node's share, and the band vocoder's share within the
// network.
#include "VoiceBlockTimes.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Processors.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace kestrane::ai;
using Clock = std::chrono::steady_clock;

const char* const voices[] = {"dozudu3_v3_32", "dozudu3_v4_default"};
constexpr int rate = 32000;

DoZudu3NodeSettings settingsOf(const char* name) {
    kestrane::ai::testing::useTestModelKeys();
    DoZudu3NodeSettings settings;
    settings.sampleRate = rate;
    settings.modelPath = kestrane::ai::testing::fixture("dozudu3");
    settings.modelDescriptor = name;
    return settings;
}

void DoZudu3VoiceBlocks(benchmark::State& state) {
    const char* name = voices[state.range(0)];
    KsAiDoZudu3ProcessorMonolithic processor(settingsOf(name));
    kestrane::benchmarks::timeVoiceBlocks(state, processor, rate);
    state.SetLabel(name);
}
BENCHMARK(DoZudu3VoiceBlocks)->DenseRange(0, 1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Each node of the chain timed on its own, and the band vocoder alone on the network's conditioning, as
// shares of a block's budget.
void DoZudu3NodeShares(benchmark::State& state) {
    const char* name = voices[state.range(0)];
    KsAiDoZudu3Context context(settingsOf(name));
    KsAiStrategyDoZudu3 chain(context);
    layers::LoadReport report;
    const DoZudu3Network& network = chain.vocoder().network();
    DoZudu3BandVocoder bands(network.vocoder().bands(), context.sizes.outputHop, network.conditioningSize(),
                             network.conditioningSize() - (context.version() == 4 ? 1 : 0),
                             context.version() == 2 ? context.vocoderWeights : context.weights, report);
    std::vector<float> conditioning(network.conditioningSize(), 0.1f), samples(context.sizes.outputHop);
    const std::vector<float> input =
        kestrane::benchmarks::voiceLike(context.window().size() + static_cast<std::size_t>(rate), rate);
    std::vector<double> perNode(chain.nodes().size() + 1, 0.0);
    std::size_t at = 0, runs = 0;
    for (auto _ : state) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), context.window().size(),
                    context.inputWindow().begin());
        at = (at + context.hopSize()) % (input.size() - context.window().size());
        for (std::size_t i = 0; i < chain.nodes().size(); ++i) {
            const auto start = Clock::now();
            chain.nodes()[i]->process(context);
            perNode[i] += std::chrono::duration<double>(Clock::now() - start).count();
        }
        const auto start = Clock::now();
        bands.run(conditioning.data(), conditioning.data(), 1.0f, samples.data());
        perNode.back() += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    const double budget = static_cast<double>(context.hopSize()) / rate;
    for (std::size_t i = 0; i < chain.nodes().size(); ++i) {
        state.counters[chain.nodes()[i]->name()] = perNode[i] / static_cast<double>(runs) / budget;
    }
    state.counters["of_which_band_vocoder"] = perNode.back() / static_cast<double>(runs) / budget;
    state.SetLabel(std::string(name) + ", share of real time per node");
}
BENCHMARK(DoZudu3NodeShares)->DenseRange(0, 1)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
