// Spectral pitch nodes inside a spectral chain, per 256-frame block of a harmonic tone, for FFT sizes
// 512, 1024 and 2048 at overlaps 4 and 8. The empty chain at the same sizes is the framing's own share.
#include "kestrane/nodes/FAudioNodePitchFFT.hpp"
#include "kestrane/nodes/FAudioNodeTubeFFT.hpp"
#include "kestrane/nodes/VAudioNodePitchFFT.hpp"
#include "kestrane/nodes/VAudioNodeVariablePitchFFT.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodePitchFFT;
using kestrane::core::nodes::FAudioNodeTubeFFT;
using kestrane::core::nodes::VAudioNodePitchFFT;
using kestrane::core::nodes::VAudioNodeVariablePitchFFT;

namespace {

constexpr std::size_t blockFrames = 256;
constexpr double rate = 48000.0;

std::vector<float> harmonicBlock(std::size_t index) {
    std::vector<float> block(blockFrames);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const double t = static_cast<double>(index * blockFrames + i) / rate;
        double value = 0.0;
        for (int n = 1; n <= 6; ++n) {
            value += 0.2 / n * std::sin(2.0 * std::numbers::pi * 180.0 * n * t);
        }
        block[i] = static_cast<float>(value);
    }
    return block;
}

// Runs blocks of a steady tone through a spectral chain holding the node `make` builds (none for null).
void inSpectralChain(benchmark::State& state, const std::function<FAudioNode*()>& make) {
    FAudioNodeTubeFFT tube;
    tube.setParameter(FAudioNodeTubeFFT::fftSizeId, static_cast<float>(state.range(0)));
    tube.setParameter(FAudioNodeTubeFFT::overlapId, static_cast<float>(state.range(1)));
    if (make) {
        tube.addChild(make(), -1);
    }
    std::vector<std::vector<float>> blocks;
    for (std::size_t b = 0; b < 16; ++b) {
        blocks.push_back(harmonicBlock(b));
    }
    std::vector<float> block(blockFrames);
    std::size_t next = 0;
    for (auto _ : state) {
        // Copying 256 samples is a few nanoseconds against microseconds of transforms.
        block = blocks[next++ % blocks.size()];
        tube.processMono(block.data(), block.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blockFrames));
}

void emptyChain(benchmark::State& state) { inSpectralChain(state, nullptr); }

void fixedRatioPitch(benchmark::State& state) {
    inSpectralChain(state, [] {
        auto* node = new FAudioNodePitchFFT();
        node->setParameter(FAudioNodePitchFFT::ratioId, 1.5f);
        return node;
    });
}

void intervalPitch(benchmark::State& state) {
    inSpectralChain(state, [] {
        auto* node = new VAudioNodePitchFFT();
        node->setParameter(VAudioNodePitchFFT::semitonesId, 5.0f);
        return node;
    });
}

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
        node->setParameter(VAudioNodeVariablePitchFFT::inputFrequencyId, 180.0f);
        node->setParameter(VAudioNodeVariablePitchFFT::formantsId, 1.0f);
        return node;
    });
}

void sizesAndOverlaps(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgsProduct({{512, 1024, 2048}, {4, 8}})->ArgNames({"fftSize", "overlap"});
}

}  // namespace

BENCHMARK(emptyChain)->Apply(sizesAndOverlaps);
BENCHMARK(fixedRatioPitch)->Apply(sizesAndOverlaps);
BENCHMARK(intervalPitch)->Apply(sizesAndOverlaps);
BENCHMARK(intervalPitchKeepingFormants)->Apply(sizesAndOverlaps);
BENCHMARK(variablePitchKeepingFormants)->Apply(sizesAndOverlaps);
