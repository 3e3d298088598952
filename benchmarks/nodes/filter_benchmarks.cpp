// Nanoseconds per 256-frame block for each filter, dynamics, gain and noise-suppression node, mono and
// stereo. Beside them, the noise-suppression node and speexdsp's preprocessor called directly on the same
// 20 s of speech and pink noise: time of each and "ratio" ours over the direct calls.
#include "NodeBlockBenchmarks.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/dynamics/AutomaticGainControl.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeCompressor.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeMute.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeNoiseGateLevel.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeVolume.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeADSR.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeAGC.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeAGC2.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeCompressor.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeCompressorSideChain.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeDeEsser.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeNoiseGate.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeRnnoise.hpp"
#include "kestrane/nodes/filters/FAudioNodeBiquad.hpp"
#include "kestrane/nodes/filters/FAudioNodeBiquadNew.hpp"
#include "kestrane/nodes/filters/VAudioNodeBassEnhancer.hpp"
#include "kestrane/nodes/filters/VAudioNodeBiquad.hpp"
#include "kestrane/nodes/filters/VAudioNodeParametricEQ.hpp"
#include "kestrane/nodes/filters/VAudioNodeSmartEQ.hpp"
#include "kestrane/nodes/filters/VAudioNodeXover.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"
#include "kestrane/testing/SynthesisedSignals.hpp"

#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrane::core::nodes;
using namespace kestrane::nodes::bench;

namespace {

// A smart equaliser correcting eight octave bands of a published analyzer record.
std::unique_ptr<FAudioNode> correctingSmartEq(const NodeConstructorContext& context) {
    // The graph, the record and its wrapper are static because the node is linked to them by
    // address and outlives this call. They are set up once and shared by the mono and stereo runs.
    static kestrane::core::AudioGraph graph;
    static kestrane::core::SpectrumBandRecord bands = [] {
        kestrane::core::SpectrumBandRecord record;
        record.bandCount = 8;
        record.enabled = true;
        for (int k = 0; k < record.bandCount; ++k) {
            // Centres are the geometric middle of octaves starting at 62.5 Hz: band 0 spans 62.5
            // to 125 Hz with its centre at 88.4 Hz, band 7 has its centre near 11314 Hz.
            record.centreFrequency[k] = 62.5f * static_cast<float>(1 << k) * 1.4142135f;
            // The Q of a band one octave wide: 88.4 / (125 - 62.5) = 1.414.
            record.q[k] = 1.4142135f;
            // Levels rise from 0.01 to 0.08, about -40 dB to -22 dB, so the equal targets set
            // below meet a different level in each band.
            record.slowRms[k] = 0.01f * static_cast<float>(k + 1);
        }
        return record;
    }();
    // Takes the address of the record above, so it has to be declared after it.
    static kestrane::core::PublishedRecord published{kestrane::core::PublishedRecord::bandRecord, &bands};
    // Runs on each call, with the same name and the same object. The 0 that ends the name is the
    // number given to analyzerId below; change both together.
    graph.publishSharedData("VAudioNodeSpectrumAnalyzer_0", &published);
    // The caller's context is const, so a copy takes the graph pointer and keeps the sample rate
    // and block size.
    NodeConstructorContext linked = context;
    linked.graph = &graph;
    auto node = std::make_unique<VAudioNodeSmartEQ>(linked);
    // One target for each of the eight bands in the record; a change of bandCount needs a change
    // here.
    node->setParameterList(VAudioNodeSmartEQ::targetsId, "-30,-30,-30,-30,-30,-30,-30,-30");
    node->setParameter(VAudioNodeSmartEQ::analyzerId, 0);
    return node;
}

// Settings put each node on its working path (stereo nodes with mono cleared).
const std::vector<NodeBenchmark> nodes = {
    {"VAudioNodeBiquad", withSettings<VAudioNodeBiquad>({{100, 0}, {5, 5}, {3, 6}, {2, 1000}})},
    {"FAudioNodeBiquad", withSettings<FAudioNodeBiquad>({{5, 5}, {3, 6}, {2, 1000}})},
    {"FAudioNodeBiquadNew", withSettings<FAudioNodeBiquadNew>({{9, 1}, {4, 6}, {2, 1000}})},
    {"VAudioNodeParametricEQ", withSettings<VAudioNodeParametricEQ>(
                                   {{5, 1}, {8, 1}, {6, 1}, {9, 1}, {11, 6}, {13, 1}, {15, -4}, {17, 1}, {19, 3}})},
    {"VAudioNodeSmartEQ", correctingSmartEq},
    {"VAudioNodeXover", withSettings<VAudioNodeXover>({{4, 3}, {3, 1}})},
    {"VAudioNodeBassEnhancer", withSettings<VAudioNodeBassEnhancer>({{100, 0}, {13, 1}, {11, 2}})},
    {"FAudioNodeCompressor",
     withSettings<FAudioNodeCompressor>({{5, 1}, {3, 0.1f}, {2, 4}, {4, 0.05f}, {6, 5}, {7, 50}})},
    {"VAudioNodeCompressor", withSettings<VAudioNodeCompressor>({{3, -30}, {2, 4}, {6, 50}})},
    {"VAudioNodeCompressorSideChain", withSettings<VAudioNodeCompressorSideChain>({{100, 0}, {3, -30}, {2, 4}})},
    {"FAudioNodeNoiseGateLevel", withSettings<FAudioNodeNoiseGateLevel>({{2, 0.2f}, {3, 0.1f}})},
    {"VAudioNodeNoiseGate", withSettings<VAudioNodeNoiseGate>({{2, -12}, {6, 10}})},
    {"VAudioNodeAGC", withSettings<VAudioNodeAGC>({{3, -30}})},
    {"VAudioNodeAGC2", withSettings<VAudioNodeAGC2>({{3, -30}})},
    {"VAudioNodeDeEsser", withSettings<VAudioNodeDeEsser>({{7, -60}, {8, 4}})},
    {"VAudioNodeADSR", withSettings<VAudioNodeADSR>({{100, 0}, {2, 10}, {4, 20}, {6, 50}, {7, 0.5f}, {8, 30}})},
    {"FAudioNodeVolume", withSettings<FAudioNodeVolume>({{100, 0}, {4, 10}, {3, 0.5f}})},
    {"FAudioNodeMute", withSettings<FAudioNodeMute>()},
    {"VAudioNodeRnnoise", withSettings<VAudioNodeRnnoise>()},
};

// Must stay below the table: statics in one source file are initialised in the order they are
// written, and registration walks the table at once.
const bool registered = registerNodeBlockBenchmarks(nodes);

// 20 s of speech with pink noise under it, at 48 kHz.
std::vector<float> noisySpeech() {
    constexpr int rate = 48000;
    // Comes back empty when the speech tools are missing, which the check below turns into an
    // empty result.
    const std::vector<float> phrase =
        kestrane::testing::spokenPhrase("The quick brown fox jumps over the lazy dog in a noisy room", rate, 0.3, 0.3);
    const std::vector<float> noise = kestrane::testing::pinkNoise(20.0, rate, 0.05);
    // Guards the loop below: an empty phrase would mean a remainder by zero, and noise shorter
    // than 960000 samples would be read past its end.
    if (phrase.empty() || noise.size() < 20u * rate)
        return {};
    std::vector<float> signal(20 * rate);
    // The phrase repeats until 20 s are filled, while the noise runs through once. A phrase of
    // 192000 samples (4 s) would be heard five times.
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = phrase[i % phrase.size()] + noise[i];
    return signal;
}

// The steady clock never steps back, so adjusting the system time cannot distort a measurement.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The node in 256-frame blocks beside speexdsp's preprocessor on the same samples in 480-sample frames,
// configured as the node configures it.
void DenoiserBesideSpeexdsp(benchmark::State& state) {
    // Made once, outside the loop, so both sides get the same samples in each iteration.
    const std::vector<float> signal = noisySpeech();
    if (signal.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    // Totals over all iterations; they become averages after the loop.
    double ours = 0.0;
    double theirs = 0.0;
    for (auto _ : state) {
        NodeConstructorContext context;
        context.sampleRate = 48000.0f;
        // A new node per iteration starts without any noise estimate from the last pass, just as
        // the new speexdsp state does below. Both are set up before their clocks start.
        VAudioNodeRnnoise node(context);
        // The node overwrites its input, so it works on a copy and leaves the signal intact for
        // speexdsp.
        std::vector<float> block = signal;
        auto start = std::chrono::steady_clock::now();
        // 960000 samples make exactly 3750 blocks of 256 here and 2000 frames of 480 below, so
        // neither side leaves a remainder out.
        for (std::size_t offset = 0; offset + 256 <= block.size(); offset += 256)
            node.processMono(block.data() + offset, 256);
        benchmark::DoNotOptimize(block.data());
        ours += secondsSince(start);

        // The frame size is fixed at creation, so each later run call must be given exactly 480
        // samples: 10 ms at 48 kHz.
        SpeexPreprocessState* speex = speex_preprocess_state_init(480, 48000);
        // The control call takes its values through pointers, hence the named variables.
        // Suppression is the greatest noise attenuation, in dB.
        int on = 1, off = 0, suppress = -30;
        speex_preprocess_ctl(speex, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(speex, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(speex, SPEEX_PREPROCESS_SET_VAD, &off);
        speex_preprocess_ctl(speex, SPEEX_PREPROCESS_SET_DEREVERB, &off);
        speex_preprocess_ctl(speex, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
        // Both buffers are allocated before the clock starts, so only conversion and processing
        // are timed.
        std::vector<spx_int16_t> frame(480);
        std::vector<float> direct(signal.size());
        start = std::chrono::steady_clock::now();
        for (std::size_t offset = 0; offset + 480 <= signal.size(); offset += 480) {
            // speexdsp works on 16-bit samples, so floats are scaled up here and back by 1 / 32767
            // below: 0.5 becomes 16383, then 0.49998. Both conversions count towards its time.
            for (std::size_t i = 0; i < 480; ++i)
                frame[i] = static_cast<spx_int16_t>(signal[offset + i] * 32767.0f);
            // Denoises the frame in place; the returned speech flag is not used.
            speex_preprocess_run(speex, frame.data());
            for (std::size_t i = 0; i < 480; ++i)
                direct[offset + i] = frame[i] * 3.0518509e-05f;
        }
        benchmark::DoNotOptimize(direct.data());
        theirs += secondsSince(start);
        // The state is a C object that nothing else frees, so each iteration has to release its
        // own.
        speex_preprocess_state_destroy(speex);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000.0 * ours / runs;
    state.counters["speexdsp_ms"] = 1000.0 * theirs / runs;
    // Below 1 the node was the faster: 40 ms against 50 ms gives 0.8.
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

// The count is fixed because each iteration handles 20 s of audio twice. The library's own time
// column covers both sides and their setup, so read the counters for the comparison.
BENCHMARK(DenoiserBesideSpeexdsp)->Iterations(3)->Unit(benchmark::kMillisecond);
