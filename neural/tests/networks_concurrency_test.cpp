// Networks of two voices run on two threads at once: each draws from its own generator, so each gives
// what it gives alone.
#include "kestrane/neural/GruLayer.hpp"
#include "kestrane/neural/MixtureOfLogistics.hpp"
#include "kestrane/neural/WaveNetBlock.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kestrane::ai::layers;

namespace {

// A small vocoder-like network: a GRU with a random initial state, a WaveNet block and a sampler.
std::vector<float> runNetwork(int frames) {
    LayerWeightsContainer none;
    LoadReport report;
    NetworkRandomGenerator generator;
    GruLayer gru = createGruLayer({4, 0, 8, true, {}, "gru"}, none, generator, report);
    WaveNetBlockParams c;
    c.inChannels = 8;
    c.residualChannels = 8;
    c.skipChannels = 6;
    c.kernelSize = 2;
    c.dilationCycle = 3;
    c.numLayers = 3;
    c.name = "wn";
    auto block = createWaveNetBlock(c, none, report);
    std::vector<float> samples;
    std::vector<float> input(4, 0.1f);
    for (int f = 0; f < frames; ++f) {
        runGruLayer(input.data(), nullptr, gru);
        runWaveNetBlock(gru.state.data(), nullptr, nullptr, *block);
        std::vector<float> parameters{gru.state[0], gru.state[1], block->skipSum[0] - 0.3f, block->skipSum[1] + 0.3f,
                                      -0.5f,        -0.5f};
        float sample = 0;
        sampleMixtureOfLogistics(1, parameters.data(), &sample, 2, f % 4, 65536, generator);
        samples.push_back(sample);
        input[f % 4] = sample;
    }
    return samples;
}

}  // namespace

TEST(NetworksConcurrency, TwoNetworksOnTwoThreadsGiveWhatEachGivesAlone) {
    const auto alone = runNetwork(400);
    std::vector<float> first, second;
    std::thread a([&] { first = runNetwork(400); });
    std::thread b([&] { second = runNetwork(400); });
    a.join();
    b.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}
