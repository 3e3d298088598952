// No per-frame call of the layers allocates: they run on the audio thread and on AI worker threads.
#include "kestrane/testing/AllocationCounter.hpp"

#include "kestrane/ai/layers/Activations.hpp"
#include "kestrane/ai/layers/CausalConvolution.hpp"
#include "kestrane/ai/layers/DenseLayers.hpp"
#include "kestrane/ai/layers/GruLayer.hpp"
#include "kestrane/ai/layers/WaveNetBlock.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrane::ai::layers;
using kestrane::testing::allocationsDuring;

TEST(SteadyStateAllocation, LayerStepsAllocateNothing) {
    LayerWeightsContainer none;
    LoadReport report;
    WaveNetConfig c;
    c.inChannels = 3;
    c.condChannels = 2;
    c.stateChannels = 2;
    c.speakerChannels = 2;
    c.residualChannels = 16;
    c.skipChannels = 8;
    c.kernelSize = 3;
    c.dilationCycle = 2;
    c.numLayers = 4;
    c.hasResidual1x1 = true;
    c.averageSkips = true;
    c.name = "wn";
    auto causal = createSpeakerWaveNetBlock(c, none, report);
    c.speakerChannels = 0;
    c.condChannels = c.stateChannels = 0;
    c.hasResidual1x1 = false;
    auto centred = createWaveNetBlock(c, none, report);
    NetworkRandomGenerator generator;
    GruLayer gru = createGruLayer({30, 4, 16, true, {}, "gru"}, none, generator, report);
    CausalConvLayer conv = createCausalConvLayer(none, "conv", 1, 9, 9, report);

    std::vector<float> input(64, 0.3f), output(64), weights(64 * 64 * 16, 0.01f);
    const std::vector<std::int32_t> gaps(64 * 64 + 1, 0);
    auto step = [&] {
        selectWaveNetSpeaker(1, *causal);
        runWaveNetBlock(input.data(), input.data(), input.data(), *causal);
        runWaveNetBlockCentered(input.data(), *centred);
        runGruLayer(input.data(), input.data(), gru);
        runCausalConvLayer(input.data(), output.data(), conv);
        nnDenseOneHot(input.data(), output.data(), weights.data(), nullptr, 8, 8, true, 16);
        Conv1dOneHotOptions hard;
        hard.levels = 16;
        hard.gapTable = gaps.data();
        hard.nnz = 4;
        nnConv1dOneHot(input.data(), output.data(), weights.data(), nullptr, 8, 8, hard);
        nnTanhInPlace(output.data(), 64);
        nnSoftmaxInPlace(output.data(), 64);
    };
    step();
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 20; ++i)
                      step();
              }),
              0u);
}
