// A Lumbra voice at its full layer sizes (the generated voices), one hop-sized block at a time inline on
// one core, at either model rate with the engine at that rate: the real-time factor, the 99th-percentile
// block time beside the 5.3 ms budget, each node's share of the time, and the vocoder beside the two
// bounds of its products.
#include "SampleMedian.hpp"
#include "VoiceBlockTimes.hpp"
#include "kestrane/ai/lumbra/LumbraNodeRunDecoderVocoder.hpp"
#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/neural/Kernels.hpp"
#include "kestrane/neural/WeightStream.hpp"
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

const std::pair<const char*, int> voices[] = {{"lumbra24", 24000}, {"lumbra32", 32000}};

LumbraNodeSettings settingsOf(const char* name, int rate) {
    kestrane::ai::testing::useTestModelKeys();
    LumbraNodeSettings settings;
    settings.sampleRate = rate;
    settings.modelPath = kestrane::ai::testing::fixture("lumbra");
    settings.modelDescriptor = name;
    return settings;
}

void LumbraVoiceBlocks(benchmark::State& state) {
    const auto [name, rate] = voices[state.range(0)];
    LumbraProcessorMonolithic processor(settingsOf(name, rate));
    kestrane::benchmarks::timeVoiceBlocks(state, processor, rate);
    state.SetLabel(name);
}
BENCHMARK(LumbraVoiceBlocks)->DenseRange(0, 1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Where the time goes: each node of the chain timed on its own, as a share of a block's budget.
void LumbraNodeShares(benchmark::State& state) {
    const auto [name, rate] = voices[state.range(0)];
    LumbraContext context(settingsOf(name, rate));
    LumbraLuConvStrategy chain(context);
    const std::vector<float> input =
        kestrane::benchmarks::voiceLike(context.window().size() + static_cast<std::size_t>(rate), rate);
    std::vector<double> perNode(chain.nodes().size(), 0.0);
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
        ++runs;
    }
    const double budget = static_cast<double>(context.hopSize()) / rate;
    for (std::size_t i = 0; i < perNode.size(); ++i) {
        state.counters[chain.nodes()[i]->name()] = perNode[i] / static_cast<double>(runs) / budget;
    }
    state.SetLabel(std::string(name) + ", share of real time per node");
}
BENCHMARK(LumbraNodeShares)->DenseRange(0, 1)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The weights of a band's block (all dense, so all in its stream), each of which the vocoder multiplies
// once per block.
std::size_t weightCount(const kestrane::ai::layers::WaveNetBlock& block) { return block.weightStream.weightCount(); }

// Where the vocoder's time goes, in the same run: its block ("vocoder"), the same number of multiplications
// by the same kernel over 100 x 100 matrices in a weight stream of their own as large as its band blocks'
// weights, laid out as theirs are ("streamed": the cost of reading that many weights from memory), and over
// one of those matrices again and again, which stays in the cache ("cached": the cost of the arithmetic
// alone). The band blocks' products are most of the vocoder.
void LumbraVocoderBesideItsBounds(benchmark::State& state) {
    const auto [name, rate] = voices[state.range(0)];
    LumbraContext context(settingsOf(name, rate));
    LumbraLuConvStrategy chain(context);
    auto& vocoder = dynamic_cast<LumbraNodeRunDecoderVocoder&>(*chain.nodes().back());
    std::size_t weights = 0;
    for (std::size_t band = 0; band + 1 < vocoder.bandEdges().size(); ++band) {
        weights += weightCount(vocoder.bandBlock(band));
    }
    constexpr std::size_t side = 100, matrix = side * side;
    const std::size_t matrices = weights / matrix;
    std::vector<kestrane::ai::layers::LayerTensors> peers(matrices);
    kestrane::ai::layers::WeightStream stream;
    for (auto& peer : peers) {
        peer.weights.assign(matrix, 0.01f);
        stream.add(peer, 1, side, side);
    }
    stream.layOut();
    std::vector<float> x(side, 0.5f), y(side);
    const kestrane::ai::layers::KernelSet& kernels = kestrane::ai::layers::activeKernels();
    const auto products = [&](bool again) {
        for (std::size_t m = 0; m < matrices; ++m) {
            kernels.interleavedMatrixVector(peers[again ? 0 : m].interleaved, side, side, x.data(), y.data(), true);
        }
        benchmark::DoNotOptimize(y.data());
    };
    std::fill(context.melEncoding.begin(), context.melEncoding.end(), 0.5f);
    std::vector<double> ours, streamed, cached;
    const auto seconds = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        ours.push_back(seconds([&] { vocoder.process(context); }));
        streamed.push_back(seconds([&] { products(false); }));
        cached.push_back(seconds([&] { products(true); }));
    }
    state.counters["weights_MB"] = static_cast<double>(weights) * sizeof(float) / 1e6;
    state.counters["streamed_GBps"] =
        static_cast<double>(matrices * matrix * sizeof(float)) / kestrane::benchmarks::median(streamed) / 1e9;
    state.counters["streamed_over_cached"] =
        kestrane::benchmarks::median(streamed) / kestrane::benchmarks::median(cached);
    kestrane::benchmarks::reportAgainstPeer(state, "vocoder", std::move(ours), "streamed", std::move(streamed));
    state.SetLabel(name);
}
BENCHMARK(LumbraVocoderBesideItsBounds)->DenseRange(0, 1)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
