/*
 * Times the granulator and the reverb on fixed noise blocks of 256 frames, mono and stereo, and
 * reports the cost per channel-sample. Each processor is built once before its loop and keeps its
 * state between iterations. Input and output are separate buffers, so the noise needs no
 * refilling.
 */
#include "BenchmarkSignals.hpp"

#include "kestrane/dsp/GranulatorEngine.hpp"
#include "kestrane/dsp/ReverbModel.hpp"

#include <memory>

using namespace kestrane::dsp;
using namespace kestrane::dsp::bench;

namespace {

constexpr std::size_t kGranulatorSlice = 32;

// Both granulator benchmarks share these settings, so their figures differ by channel handling and
// not by grain setup. Fields not set here keep the defaults of GrainParameters.
GrainParameters twentyGrains() {
    GrainParameters settings;
    settings.grainCount = 20;
    settings.glide = true;
    settings.pitchCentre = 0.5f;
    settings.pitchSpread = 0.6f;
    settings.panSpread = 0.5f;
    return settings;
}

// The granulator's owner calls it in 32-frame slices of each 256-frame block.
void BM_GranulatorTwentyGrainsMono(benchmark::State& state) {
    GranulatorEngine engine(kGranulatorSlice, kSampleRate, 1);
    const GrainParameters settings = twentyGrains();
    const auto input = noiseBlock(kBlock);
    std::vector<float> output(kBlock);
    for (auto _ : state) {
        // Eight slices of 32 frames cover the block. kBlock must stay a multiple of the slice, or
        // the last call would run past the buffers.
        for (std::size_t offset = 0; offset < kBlock; offset += kGranulatorSlice)
            engine.processMono(input.data() + offset, output.data() + offset, kGranulatorSlice, settings);
        benchmark::ClobberMemory();
    }
    reportPerSample(state, kBlock);
}
BENCHMARK(BM_GranulatorTwentyGrainsMono);

void BM_GranulatorTwentyGrainsStereo(benchmark::State& state) {
    GranulatorEngine engine(kGranulatorSlice, kSampleRate, 1);
    const GrainParameters settings = twentyGrains();
    const auto left = noiseBlock(kBlock, 1), right = noiseBlock(kBlock, 2);
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < kBlock; offset += kGranulatorSlice)
            engine.processStereo(left.data() + offset, right.data() + offset, outLeft.data() + offset,
                                 outRight.data() + offset, kGranulatorSlice, settings);
        benchmark::ClobberMemory();
    }
    reportPerSample(state, 2 * kBlock);
}
BENCHMARK(BM_GranulatorTwentyGrainsStereo);

// The reverb is stereo by design; "mono" feeds one channel as both inputs and keeps the left output.
void BM_ReverbModelMono(benchmark::State& state) {
    auto reverb = std::make_unique<ReverbModel>();
    const auto input = noiseBlock(kBlock);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        // Both outputs are still computed here, yet only 256 samples are reported, so this
        // per_sample figure carries the whole stereo cost.
        reverb->processReplace(input.data(), input.data(), left.data(), right.data(), kBlock, 1);
        benchmark::ClobberMemory();
    }
    reportPerSample(state, kBlock);
}
BENCHMARK(BM_ReverbModelMono);

void BM_ReverbModelStereo(benchmark::State& state) {
    auto reverb = std::make_unique<ReverbModel>();
    // Set only in the stereo case, where the two inputs are independent noise; the mono case
    // leaves the setting at its default.
    reverb->setSumInputs(false);
    const auto inLeft = noiseBlock(kBlock, 1), inRight = noiseBlock(kBlock, 2);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        reverb->processReplace(inLeft.data(), inRight.data(), left.data(), right.data(), kBlock, 1);
        benchmark::ClobberMemory();
    }
    reportPerSample(state, 2 * kBlock);
}
BENCHMARK(BM_ReverbModelStereo);

}  // namespace
