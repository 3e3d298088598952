/*
 * Times the gain computer and the level follower on 256-frame noise blocks, mono and stereo, and
 * reports the cost per channel-sample. The gain computer rewrites its audio, so it goes through
 * the shared runners that refill the block each round. The follower only reads, so its loops are
 * written out here and reuse constant input.
 */
#include "BenchmarkSignals.hpp"

#include "kestrane/dsp/EnvelopeGainComputer.hpp"
#include "kestrane/dsp/LevelFollower.hpp"

using namespace kestrane::dsp;
using namespace kestrane::dsp::bench;

namespace {

void BM_EnvelopeGainComputerMono(benchmark::State& state) {
    // Built once outside the timed loop, so its state carries over from block to block.
    EnvelopeGainComputer compressor(3.0f, 4.0f, -20.0f, 5.0f, 80.0f, 30.0f, kSampleRate);
    runMonoBlocks(state, [&](float* block, std::size_t frames) { compressor.processMono(block, frames); });
}
BENCHMARK(BM_EnvelopeGainComputerMono);

void BM_EnvelopeGainComputerStereo(benchmark::State& state) {
    EnvelopeGainComputer compressor(3.0f, 4.0f, -20.0f, 5.0f, 80.0f, 30.0f, kSampleRate);
    runStereoBlocks(
        state, [&](float* left, float* right, std::size_t frames) { compressor.processStereo(left, right, frames); });
}
BENCHMARK(BM_EnvelopeGainComputerStereo);

void BM_LevelFollowerMono(benchmark::State& state) {
    LevelFollower follower(kSampleRate);
    const auto block = noiseBlock(kBlock);
    for (auto _ : state)
        benchmark::DoNotOptimize(follower.processMono(block.data(), kBlock, false));
    reportPerSample(state, kBlock);
}
BENCHMARK(BM_LevelFollowerMono);

void BM_LevelFollowerStereo(benchmark::State& state) {
    LevelFollower follower(kSampleRate);
    const auto left = noiseBlock(kBlock, 1), right = noiseBlock(kBlock, 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(follower.process(left.data(), kBlock, 0, false));
        benchmark::DoNotOptimize(follower.process(right.data(), kBlock, 1, false));
    }
    // Two channels of 256 frames count as 512 samples.
    reportPerSample(state, 2 * kBlock);
}
BENCHMARK(BM_LevelFollowerStereo);

}  // namespace
