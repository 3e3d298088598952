// No per-frame call of the layers allocates: they run on the audio thread and on AI worker threads.
#include "kestrane/testing/AllocationCounter.hpp"

#include "kestrane/neural/Activations.hpp"
#include "kestrane/neural/CausalConvolution.hpp"
#include "kestrane/neural/DenseLayers.hpp"
#include "kestrane/neural/GruLayer.hpp"
#include "kestrane/neural/MixtureOfLogistics.hpp"
#include "kestrane/neural/WaveNetBlock.hpp"
#include "kestrane/neural/WindowedUpsampler.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrane::ai::layers;
using kestrane::testing::allocationsDuring;

// Runs the layer steps, then the sampler and upsampler, and counts heap allocations while they
// repeat. Each test builds its layers and buffers first, puts the per-frame calls in a lambda,
// runs it once uncounted and then requires a count of zero over many runs. A new per-frame call
// belongs inside the lambda, with its buffers outside.
TEST(SteadyStateAllocation, LayerStepsAllocateNothing) {
    LayerWeightsContainer none;
    LoadReport report;
    WaveNetBlockConfig c;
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
    // The same configuration is reused, so the speaker, condition and state inputs must be
    // switched off before the second block is built; its run call passes just the main input.
    c.speakerChannels = 0;
    c.condChannels = c.stateChannels = 0;
    c.hasResidual1x1 = false;
    auto centred = createWaveNetBlock(c, none, report);
    NetworkRandomGenerator generator;
    GruLayer gru = createGruLayer({30, 4, 16, true, {}, "gru"}, none, generator, report);
    CausalConvLayer conv = createCausalConvLayer(none, "conv", 1, 9, 9, report);

    std::vector<float> input(64, 0.3f), output(64), weights(64 * 64 * 16, 0.01f);
    // Zero gaps mean adjacent kept weights; the extra entry is for the gap after the last one.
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
    // This uncounted run keeps one-time set-up out of the measurement.
    step();
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 20; ++i)
                      step();
              }),
              0u);
}

TEST(SteadyStateAllocation, SamplingAndUpsamplingAllocateNothing) {
    NetworkRandomGenerator generator;
    WindowedUpsampler upsampler(2, 512, 30, true);
    std::vector<float> previous(30, 0.1f), current(30, 0.4f), rows(512 * 30);
    auto step = [&] {
        // Parameters lie in groups, not per component: two log-weights, two means, then two raw
        // scales.
        float two[] = {0.3f, -0.2f, 0.1f, -0.4f, -0.5f, 0.2f};
        float one[] = {0.0f, 0.2f, -1.0f};
        float sample = 0;
        sampleMixtureOfLogistics(0, two, &sample, 2, 1, 65536, generator);
        sampleMixtureOfLogistics(4, one, &sample, 1, 3, 65536, generator);
        upsampler.upsample(previous.data(), current.data(), rows.data(), 30);
    };
    step();
    // Repetition also catches buffers that grow only after several calls.
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 50; ++i)
                      step();
              }),
              0u);
}
