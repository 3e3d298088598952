// Spectral pitch nodes inside a spectral chain, and the spectral vocoders, per 256-frame block of a
// harmonic tone, for FFT sizes 512, 1024 and 2048 at overlaps 4 and 8. The empty chain at the same sizes
// is the framing's own share.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/pitch/FAudioNodePitchFFT.hpp"
#include "kestrane/nodes/pitch/FAudioNodeVocoderFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeAutoTuneFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeAutotuneFFTChordsDetection.hpp"
#include "kestrane/nodes/pitch/VAudioNodePitchFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeSmartVibratoFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVariablePitchFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVocoderFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodePitchFFT;
using kestrane::core::nodes::FAudioNodeTubeFFT;
using kestrane::core::nodes::FAudioNodeVocoderFFT;
using kestrane::core::nodes::VAudioNodeAutoTuneFFT;
using kestrane::core::nodes::VAudioNodeAutotuneFFTChordsDetection;
using kestrane::core::nodes::VAudioNodePitchFFT;
using kestrane::core::nodes::VAudioNodeSmartVibratoFFT;
using kestrane::core::nodes::VAudioNodeVariablePitchFFT;
using kestrane::core::nodes::VAudioNodeVocoderFFT;

namespace {

constexpr std::size_t blockFrames = 256;
constexpr double rate = 48000.0;

// Block `index` covers samples index * 256 to index * 256 + 255 of one continuous tone, because t
// comes from the absolute sample number; block 1 starts at sample 256, where block 0 stops,
// without a jump in phase.
std::vector<float> harmonicBlock(std::size_t index) {
    std::vector<float> block(blockFrames);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const double t = static_cast<double>(index * blockFrames + i) / rate;
        double value = 0.0;
        for (int n = 1; n <= 6; ++n) {
            // The amplitudes are 0.2, 0.1 and so on down to 0.033 for n = 6. They add up to 0.49
            // at most, so the tone stays well inside [-1, 1].
            value += 0.2 / n * std::sin(2.0 * std::numbers::pi * 180.0 * n * t);
        }
        block[i] = static_cast<float>(value);
    }
    return block;
}

// Runs blocks of a steady tone through the node.
void runBlocks(benchmark::State& state, FAudioNode& node) {
    // All sines are computed before timing starts. The 16 blocks hold 4096 samples, twice the
    // largest FFT size used below.
    std::vector<std::vector<float>> blocks;
    for (std::size_t b = 0; b < 16; ++b) {
        blocks.push_back(harmonicBlock(b));
    }
    std::vector<float> block(blockFrames);
    std::size_t next = 0;
    // The node gets a writable pointer to `block`, so each iteration starts from a fresh copy;
    // otherwise the output of one iteration would become the input of the next.
    for (auto _ : state) {
        // Copying 256 samples is a few nanoseconds against microseconds of transforms.
        block = blocks[next++ % blocks.size()];
        node.processMono(block.data(), block.size());
        benchmark::ClobberMemory();
    }
    // Items are sample frames, so items per second divided by 48000 tells how many times faster
    // than real time the node runs.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blockFrames));
}

// The same through a spectral chain holding the node `make` builds (none for null).
void inSpectralChain(benchmark::State& state, const std::function<FAudioNode*()>& make) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, static_cast<float>(state.range(0)));
    tube.setParameter(FAudioNodeTubeFFT::overlapId, static_cast<float>(state.range(1)));
    if (make) {
        tube.addChild(make(), -1);
    }
    runBlocks(state, tube);
}

// The null pointer turns into an empty std::function, which tests false, so no child is added.
void emptyChain(benchmark::State& state) { inSpectralChain(state, nullptr); }

// A ratio of 1.5 is about 7.02 semitones up and would take the 180 Hz fundamental to 270 Hz. The
// lambda returns the derived pointer type, which std::function converts to FAudioNode*.
void fixedRatioPitch(benchmark::State& state) {
    inSpectralChain(state, [] {
        auto* node = new FAudioNodePitchFFT();
        node->setParameter(FAudioNodePitchFFT::ratioId, 1.5f);
        return node;
    });
}

// Five semitones are a ratio of 2^(5/12), about 1.335, which would take 180 Hz to about 240 Hz.
void intervalPitch(benchmark::State& state) {
    inSpectralChain(state, [] {
        auto* node = new VAudioNodePitchFFT();
        node->setParameter(VAudioNodePitchFFT::semitonesId, 5.0f);
        return node;
    });
}

// Differs from intervalPitch only in the formant setting, so the gap between the two at equal
// arguments is the cost of that setting.
void intervalPitchKeepingFormants(benchmark::State& state) {
    inSpectralChain(state, [] {
        auto* node = new VAudioNodePitchFFT();
        node->setParameter(VAudioNodePitchFFT::semitonesId, 5.0f);
        node->setParameter(VAudioNodePitchFFT::formantsId, 1.0f);
        return node;
    });
}

void variablePitchKeepingFormants(benchmark::State& state) {
    inSpectralChain(state, [] {
        auto* node = new VAudioNodeVariablePitchFFT();
        // Equals the fundamental that harmonicBlock generates; change the two together.
        node->setParameter(VAudioNodeVariablePitchFFT::inputFrequencyId, 180.0f);
        node->setParameter(VAudioNodeVariablePitchFFT::formantsId, 1.0f);
        return node;
    });
}

void autoTuneKeepingFormants(benchmark::State& state) {
    inSpectralChain(state, [] {
        auto* node = new VAudioNodeAutoTuneFFT();
        // 190 Hz lies about 46 cents above F sharp 3 and 54 below G3 (A4 = 440 Hz), so it is far
        // from either semitone. The tone being processed keeps its own fundamental of 180 Hz.
        node->setParameter(VAudioNodeAutoTuneFFT::sungFrequencyId, 190.0f);
        node->setParameter(VAudioNodeAutoTuneFFT::formantsId, 1.0f);
        return node;
    });
}

// Uses the sung frequency of autoTuneKeepingFormants but leaves formants at the node's default, so
// the two results differ by more than the chord handling.
void chordAutoTune(benchmark::State& state) {
    inSpectralChain(state, [] {
        auto* node = new VAudioNodeAutotuneFFTChordsDetection();
        node->setParameter(VAudioNodeAutotuneFFTChordsDetection::sungFrequencyId, 190.0f);
        node->setParameter(VAudioNodeAutotuneFFTChordsDetection::chordId, 12.0f);
        return node;
    });
}

// The graph is given a pointer to `published`, which points to `pitch`, and the context points to
// the graph. All four are locals of this function and so outlive the whole timed run inside
// inSpectralChain. Nothing here changes the record while blocks are running.
void smartVibratoFollowingARecord(benchmark::State& state) {
    kestrane::core::AudioGraph graph;
    kestrane::core::PitchRecord pitch{190.0f, 170.0f, 15.0f};
    kestrane::core::PublishedRecord published{kestrane::core::PublishedRecord::pitchRecord, &pitch};
    graph.publishSharedData("VAudioNodeFundamentalFrequency_1", &published);
    kestrane::core::nodes::NodeConstructorContext context;
    context.graph = &graph;
    // The lambda runs inside inSpectralChain, after the record was published, so the record is
    // already in the graph when the node is constructed. Capturing by reference is enough because
    // the call ends before this function returns.
    inSpectralChain(state, [&] {
        auto* node = new VAudioNodeSmartVibratoFFT(context);
        node->setParameterList(VAudioNodeSmartVibratoFFT::targetId, "200,30");
        node->setParameter(VAudioNodeSmartVibratoFFT::trackerIndexId, 1.0f);
        return node;
    });
}

// The vocoders with children that pass the block (their own cost is the vocoder's framing).
void twoChildVocoder(benchmark::State& state) {
    FAudioNodeVocoderFFT node;
    node.setParameter(FAudioNodeVocoderFFT::fftSizeId, static_cast<float>(state.range(0)));
    node.setParameter(FAudioNodeVocoderFFT::overlapId, static_cast<float>(state.range(1)));
    node.addChild(new FAudioNode(), -1);
    node.addChild(new FAudioNode(), -1);
    runBlocks(state, node);
}

// Has one child more than twoChildVocoder and other settings besides, so the difference between
// the two is not the cost of blending alone.
void threeChildVocoderBlending(benchmark::State& state) {
    VAudioNodeVocoderFFT node;
    node.setParameter(VAudioNodeVocoderFFT::fftSizeId, static_cast<float>(state.range(0)));
    node.setParameter(VAudioNodeVocoderFFT::overlapId, static_cast<float>(state.range(1)));
    node.setParameter(VAudioNodeVocoderFFT::countId, 20.0f);
    node.setParameter(VAudioNodeVocoderFFT::levelId, 0.005f);
    node.setParameter(VAudioNodeVocoderFFT::dryWeightId, 0.5f);
    for (int i = 0; i < 3; ++i) {
        node.addChild(new FAudioNode(), -1);
    }
    runBlocks(state, node);
}

// Gives six runs per benchmark, 3 sizes times 2 overlaps. The order matters: the functions above
// read the size from range(0) and the overlap from range(1).
void sizesAndOverlaps(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgsProduct({{512, 1024, 2048}, {4, 8}})->ArgNames({"fftSize", "overlap"});
}

}  // namespace

BENCHMARK(emptyChain)->Apply(sizesAndOverlaps);
BENCHMARK(fixedRatioPitch)->Apply(sizesAndOverlaps);
BENCHMARK(intervalPitch)->Apply(sizesAndOverlaps);
BENCHMARK(intervalPitchKeepingFormants)->Apply(sizesAndOverlaps);
BENCHMARK(variablePitchKeepingFormants)->Apply(sizesAndOverlaps);
BENCHMARK(autoTuneKeepingFormants)->Apply(sizesAndOverlaps);
BENCHMARK(chordAutoTune)->Apply(sizesAndOverlaps);
BENCHMARK(smartVibratoFollowingARecord)->Apply(sizesAndOverlaps);
BENCHMARK(twoChildVocoder)->Apply(sizesAndOverlaps);
BENCHMARK(threeChildVocoderBlending)->Apply(sizesAndOverlaps);
