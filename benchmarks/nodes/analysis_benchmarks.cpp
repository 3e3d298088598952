// ns per 256-frame block of the dynamics, control and analysis nodes, mono and stereo, in one table;
// and what the pitch tracker costs at one analysis per 10 ms.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/nodes/analysis/FAudioNodeTalking.hpp"
#include "kestrane/nodes/analysis/FAudioNodeVoiceDetect.hpp"
#include "kestrane/nodes/analysis/VAudioNodeChordDetectionFFT.hpp"
#include "kestrane/nodes/analysis/VAudioNodeDataAnalysis.hpp"
#include "kestrane/nodes/analysis/VAudioNodeFundamentalFrequency.hpp"
#include "kestrane/nodes/analysis/VAudioNodeScaleSelector.hpp"
#include "kestrane/nodes/analysis/VAudioNodeSpectrumAnalyzer.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeCompressorExpander.hpp"
#include "kestrane/nodes/structure/VAudioNodeIfElse.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/nodes/time/VAudioNodeFeedback.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kestrane::core::AudioGraph;
using namespace kestrane::core::nodes;

// Frames per call in perBlock, and the length of the buffers voiceLikeBlock makes for it. The
// pitch tracker benchmark does not use it: it works in blocks of 480.
constexpr std::size_t blockFrames = 256;
// Goes into the context of each node built here and sets the tone in the pitch tracker benchmark.
// That benchmark's 480 frames and 0.010 s rest on this value: 480 / 48000 = 0.010. Change them
// together.
constexpr float sampleRate = 48000.0f;

// The step is in radians per sample, so 0.06 gives 0.06 * 48000 / 2π, about 458 Hz, and 0.07 about
// 535 Hz. A weaker partial at 0.31 is added, and the peak stays within 0.3 * 1.2 = 0.36.
std::vector<float> voiceLikeBlock(double step) {
    std::vector<float> block(blockFrames);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = 0.3f * static_cast<float>(std::sin(step * static_cast<double>(i)) + 0.2 * std::sin(0.31 * i));
    }
    return block;
}

// Looks the id up by name on the node itself, so a table row can name its settings without knowing
// the class's numbers.
void set(FAudioNode& node, std::string_view name, float value) { node.setParameter(node.getParameterId(name), value); }

// Settings are applied in list order, after parameter 100 is cleared, so a row may set 100 again.
// The context carries a pointer to the caller's graph; callers declare the graph before the node,
// so the node is destroyed first.
template <class Node>
std::unique_ptr<FAudioNode> build(AudioGraph& graph,
                                  std::initializer_list<std::pair<std::string_view, float>> settings) {
    NodeConstructorContext context;
    context.sampleRate = sampleRate;
    context.graph = &graph;
    auto node = std::make_unique<Node>(context);
    node->setParameter(100, 0.0f);  // stereo nodes process both channels
    for (const auto& [name, value] : settings) {
        set(*node, name, value);
    }
    return node;
}

// Holds a factory instead of a node, so that each run starts with a new node and no state left
// from an earlier one.
struct Entry {
    const char* name;
    std::function<std::unique_ptr<FAudioNode>(AudioGraph&)> make;
};

// The table is built on the first call and stays until exit. The registered benchmarks keep
// references to its entries, so it must not become a local or be returned by value.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {"FAudioNodeTalking", [](AudioGraph& g) { return build<FAudioNodeTalking>(g, {}); }},
        {"FAudioNodeVoiceDetect", [](AudioGraph& g) { return build<FAudioNodeVoiceDetect>(g, {}); }},
        {"VAudioNodeCompressorExpander",
         [](AudioGraph& g) {
             return build<VAudioNodeCompressorExpander>(g, {{names::expanderThreshold, -20},
                                                            {names::expanderRatio, 4},
                                                            {names::expanderKnee, 6},
                                                            {names::expanderDetector, 1}});
         }},
        {"VAudioNodeFeedback",
         [](AudioGraph& g) {
             return build<VAudioNodeFeedback>(g, {{names::feedbackDelay, 250}});
         }},
        {"VAudioNodeDataAnalysis",
         [](AudioGraph& g) {
             // The four switches are set on one node, so this row gives a single time for them
             // together.
             return build<VAudioNodeDataAnalysis>(g, {{names::analysisLevelOn, 1},
                                                      {names::analysisCrossingsOn, 1},
                                                      {names::analysisPowerOn, 1},
                                                      {names::analysisTempoOn, 1}});
         }},
        {"VAudioNodeSpectrumAnalyzer/30 bands",
         [](AudioGraph& g) {
             // The "30 bands" in the row's name is plain text; keep it in step with the count set
             // here.
             return build<VAudioNodeSpectrumAnalyzer>(g, {{names::spectrumSpacing, 1}, {names::spectrumBandCount, 30}});
         }},
        {"VAudioNodeChordDetectionFFT", [](AudioGraph& g) { return build<VAudioNodeChordDetectionFFT>(g, {}); }},
        {"VAudioNodeFundamentalFrequency", [](AudioGraph& g) { return build<VAudioNodeFundamentalFrequency>(g, {}); }},
        {"VAudioNodeIfElse/no children", [](AudioGraph& g) { return build<VAudioNodeIfElse>(g, {}); }},
        {"VAudioNodeScaleSelector",
         [](AudioGraph& g) {
             return build<VAudioNodeScaleSelector>(g, {{names::scaleChord, 12}});
         }},
    };
    return table;
}

// Building the node and the input stays outside the timed loop. The node keeps its state from
// block to block within a run.
void perBlock(benchmark::State& state, const Entry& entry, bool stereo) {
    AudioGraph graph;
    auto node = entry.make(graph);
    // Different steps keep the two channels from being identical.
    const auto inputLeft = voiceLikeBlock(0.06);
    const auto inputRight = voiceLikeBlock(0.07);
    auto left = inputLeft;
    auto right = inputRight;
    for (auto _ : state) {
        // Processing is in place, so the input is restored before each block; otherwise a node
        // that halves the level would get 0.5, 0.25, 0.125 of it in turn. Both copies are inside
        // the timed loop, in mono runs too: 2 * 256 floats.
        left = inputLeft;
        right = inputRight;
        if (stereo) {
            node->processStereo(left.data(), right.data(), blockFrames);
        } else {
            node->processMono(left.data(), blockFrames);
        }
        // Makes the compiler treat the written samples as read, so the work on them cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
}

// The pitch tracker analysing on every 480-frame block (one analysis per 10 ms at 48 kHz): the share of
// one core it takes.
void pitchTrackerAtOneAnalysisPer10ms(benchmark::State& state) {
    AudioGraph graph;
    // The interval equals the block length, which is what ties one iteration to one analysis.
    auto node = build<VAudioNodeFundamentalFrequency>(graph, {{names::pitchInterval, 480}});
    std::vector<float> block(480);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = 0.4f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 180.0 * i / sampleRate));
    }
    for (auto _ : state) {
        node->processMono(block.data(), block.size());
        benchmark::ClobberMemory();
    }
    // Each iteration stands for 0.010 s of audio. The rate flag divides that total by the run's
    // time and the invert flag turns the result over, leaving time spent per second of audio. 1000
    // iterations in 0.5 s: 10 s / 0.5 s = 20, inverted 0.05, or 5 % of a core.
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.010,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(pitchTrackerAtOneAnalysisPer10ms);

// Runs while statics are initialised; the bool exists only to trigger it. Ten entries give twenty
// benchmarks. The entry is captured by reference, which the static table allows, and the stereo
// flag by value because the loop variable is gone when the benchmark runs.
const bool registered = [] {
    for (const Entry& entry : entries()) {
        for (const bool stereo : {false, true}) {
            benchmark::RegisterBenchmark((std::string(entry.name) + (stereo ? "/stereo" : "/mono")).c_str(),
                                         [&entry, stereo](benchmark::State& state) { perBlock(state, entry, stereo); });
        }
    }
    return true;
}();

}  // namespace
