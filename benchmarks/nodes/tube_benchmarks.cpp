#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/nodes/structure/FAudioNodeTube.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeTube;
using kestrane::core::nodes::FAudioNodeTubeFFT;

namespace {

constexpr std::size_t blockFrames = 256;

std::vector<float> voiceLikeBlock() {
    std::vector<float> block(blockFrames);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = 0.3f * static_cast<float>(std::sin(0.05 * i));
    }
    return block;
}

// The cost of the chain itself: ten children that pass the block through, one 256-frame block per
// iteration.
void tubeOfTenPassThroughNodes(benchmark::State& state) {
    FAudioNodeTube tube;
    for (int i = 0; i < 10; ++i) {
        tube.addChild(new FAudioNode(), -1);
    }
    std::vector<float> block = voiceLikeBlock();
    for (auto _ : state) {
        tube.processMono(block.data(), block.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blockFrames));
}

// Framing, windowing, transforms and overlap-add of a spectral chain with no children, per 256-frame
// block, for the given FFT size (overlap 4).
void spectralTubeEmptyChain(benchmark::State& state) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, static_cast<float>(state.range(0)));
    std::vector<float> block = voiceLikeBlock();
    for (auto _ : state) {
        tube.processMono(block.data(), block.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blockFrames));
}

}  // namespace

BENCHMARK(tubeOfTenPassThroughNodes);
BENCHMARK(spectralTubeEmptyChain)->Arg(16)->Arg(256)->Arg(1024)->Arg(2048);
