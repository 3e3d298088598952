// Nanoseconds per 256-frame block for each generator, time-domain and structure node, mono and stereo
// (containers run two children that pass the block through). Beside them, the reverb node and
// `sox reverb` on the same 60 s of speech: CPU time of each in the same run, and "ratio" ours over sox's.
#include "NodeBlockBenchmarks.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeOverdrive.hpp"
#include "kestrane/nodes/dynamics/FAudioNodePan.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeDistortion.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeOverdrive.hpp"
#include "kestrane/nodes/pitch/FAudioNodePitchN.hpp"
#include "kestrane/nodes/pitch/FAudioNodeVocoder.hpp"
#include "kestrane/nodes/pitch/VAudioNodeRingModulation.hpp"
#include "kestrane/nodes/sources/FAudioNodeTone.hpp"
#include "kestrane/nodes/sources/VAudioNodeOscillator.hpp"
#include "kestrane/nodes/structure/FAudioNodeExtern.hpp"
#include "kestrane/nodes/structure/FAudioNodeMix.hpp"
#include "kestrane/nodes/structure/FAudioNodeMixFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeMixN.hpp"
#include "kestrane/nodes/structure/FAudioNodeNull.hpp"
#include "kestrane/nodes/structure/FAudioNodeSwitch.hpp"
#include "kestrane/nodes/time/FAudioNodeDelay.hpp"
#include "kestrane/nodes/time/FAudioNodeRDelay.hpp"
#include "kestrane/nodes/time/FAudioNodeReverb.hpp"
#include "kestrane/nodes/time/VAudioNodeDelay.hpp"
#include "kestrane/nodes/time/VAudioNodeGranulator.hpp"
#include "kestrane/nodes/time/VAudioNodeRDelay.hpp"
#include "kestrane/testing/CpuTime.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrane::core::nodes;
using namespace kestrane::nodes::bench;

namespace {

// Settings put each node on its working path where the defaults would leave it idle or trivial.
const std::vector<NodeBenchmark> nodes = {
    {"FAudioNodeTone", withSettings<FAudioNodeTone>()},
    {"VAudioNodeOscillator", withSettings<VAudioNodeOscillator>()},
    {"VAudioNodeOscillator/pinkNoise", withSettings<VAudioNodeOscillator>({{VAudioNodeOscillator::waveformId, 5.0f}})},
    {"FAudioNodePitchN", withSettings<FAudioNodePitchN>({{FAudioNodePitchN::shiftId, 0.3f}})},
    {"FAudioNodeVocoder", withSettings<FAudioNodeVocoder>({{100, 0.0f}})},
    {"FAudioNodeOverdrive", withSettings<FAudioNodeOverdrive>({{FAudioNodeOverdrive::thresholdId, 0.3f}})},
    {"VAudioNodeOverdrive", withSettings<VAudioNodeOverdrive>({{VAudioNodeOverdrive::driveId, 6.0f}})},
    {"VAudioNodeDistortion", withSettings<VAudioNodeDistortion>({{VAudioNodeDistortion::thresholdId, -12.0f}})},
    {"VAudioNodeGranulator", withSettings<VAudioNodeGranulator>({{VAudioNodeGranulator::grainCountId, 8.0f}})},
    {"VAudioNodeRingModulation", withSettings<VAudioNodeRingModulation>()},
    {"FAudioNodeMix", withSettings<FAudioNodeMix>({{FAudioNodeMix::smoothingTimeId, 10.0f}})},
    {"FAudioNodeMixN", withSettings<FAudioNodeMixN>({{FAudioNodeMixN::smoothingTimeId, 10.0f}})},
    {"FAudioNodeMixFFT", withSettings<FAudioNodeMixFFT>()},
    {"FAudioNodeSwitch", withSettings<FAudioNodeSwitch>({{FAudioNodeSwitch::selectionId, 2.0f}})},
    {"FAudioNodeNull", withSettings<FAudioNodeNull>()},
    {"FAudioNodeExtern", withSettings<FAudioNodeExtern>()},
    {"FAudioNodeDelay", withSettings<FAudioNodeDelay>({{FAudioNodeDelay::delayTimeId, 0.3f}})},
    {"FAudioNodeRDelay", withSettings<FAudioNodeRDelay>({{FAudioNodeRDelay::delayTimeId, 0.3f}, {100, 0.0f}})},
    {"VAudioNodeRDelay", withSettings<VAudioNodeRDelay>({{VAudioNodeRDelay::delayTimeId, 0.3f}})},
    {"VAudioNodeDelay", withSettings<VAudioNodeDelay>({{VAudioNodeDelay::delayTimeId, 0.0301f}})},
    {"FAudioNodeReverb", withSettings<FAudioNodeReverb>({{100, 0.0f}})},
    {"FAudioNodePan", withSettings<FAudioNodePan>({{FAudioNodePan::panId, 0.3f}})},
};

// The initializer runs the registration during static initialization, before main. `nodes` must
// stay above this line: within one source file, objects like these are initialized in order of
// definition, and the list has to be filled before it is read.
const bool registered = registerNodeBlockBenchmarks(nodes);

// The reverb node over 60 s of speech in 256-frame blocks, mono, beside `sox reverb` on the same samples
// (its process start and file writing included in its CPU time).
void ReverbBesideSox(benchmark::State& state) {
    constexpr int rate = 44100;
    const std::vector<float> phrase = kestrane::testing::spokenPhrase(
        "The quick brown fox jumps over the lazy dog while the voice changer adds a large room around it", rate, 0.2,
        0.2);
    // Besides reporting the missing tools, this keeps the modulo below from dividing by a size of
    // zero.
    if (phrase.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    // 60 * 44100 gives 2,646,000 samples; the phrase is repeated end to end until they are filled.
    std::vector<float> speech(60 * rate);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = phrase[i % phrase.size()];

    // Stays in scope for the whole function, since sox reads and writes files in it on every
    // iteration.
    ScratchFolder folder;
    const std::string input = folder.file("speech.raw");
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before sox opens it. The file is bare 32-bit floats without a header.
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(speech.data()),
               static_cast<std::streamsize>(speech.size() * sizeof(float)));
    // A headerless file says nothing about its format, so sox must be told: 32-bit float, one
    // channel, this rate. The options apply to the file name that follows them, which is why the
    // string appears before both the input and the output. Its leading and trailing spaces
    // separate it from its neighbours.
    const std::string raw = " -t raw -e floating-point -b 32 -c 1 -r " + std::to_string(rate) + " ";
    const std::string soxCommand = "sox -q" + raw + "'" + input + "'" + raw + "'" + folder.file("out.raw") + "' reverb";

    double ours = 0.0;
    double theirs = 0.0;
    for (auto _ : state) {
        // A new node per iteration starts without the tail of the previous run. Building it and
        // copying the speech happen before the clock is read, so neither is counted; the copy is
        // needed because the samples are processed in place.
        FAudioNodeReverb reverb;
        std::vector<float> block = speech;
        const double start = cpuSeconds(RUSAGE_SELF);
        for (std::size_t offset = 0; offset < block.size(); offset += 256) {
            // 2,646,000 samples make 10,335 full blocks and a last one of 240, which the minimum
            // cuts to size so that the node does not run past the end.
            reverb.processMono(block.data() + offset, std::min<std::size_t>(256, block.size() - offset));
        }
        benchmark::DoNotOptimize(block.data());
        ours += cpuSeconds(RUSAGE_SELF) - start;

        // The children's total is cumulative and already holds the programs that made the phrase,
        // so only the difference counts. It includes a child once that child has ended and been
        // waited for, which std::system does before returning; the shell's own time is in it too.
        const double childStart = cpuSeconds(RUSAGE_CHILDREN);
        if (std::system(soxCommand.c_str()) != 0) {
            // Returning here leaves the counters unset, so no ratio is reported from a failed run.
            state.SkipWithError("sox reverb failed");
            return;
        }
        theirs += cpuSeconds(RUSAGE_CHILDREN) - childStart;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_cpu_ms"] = 1000.0 * ours / runs;
    state.counters["sox_cpu_ms"] = 1000.0 * theirs / runs;
    // Both sums cover the same iterations, so the count cancels out. Below 1 means the node used
    // less CPU time than sox.
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

// The count is fixed, so the library does not search for one with further long runs. Its own time
// column covers the node and sox together; read the counters instead.
BENCHMARK(ReverbBesideSox)->Iterations(3)->Unit(benchmark::kMillisecond);
