#include "BenchmarkSignals.hpp"

#include "kestrane/dsp/SoundTouchPitchShifter.hpp"
#include "kestrane/dsp/SoundTouchTuning.hpp"
#include "kestrane/dsp/YinPitchEstimator.hpp"

#include <soundtouch/SoundTouch.h>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace kestrane::dsp;
using namespace kestrane::dsp::bench;

namespace {

std::vector<float> voicedTone(std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / kSampleRate;
        out[n] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 180.0 * t) +
                                    0.1 * std::sin(2.0 * std::numbers::pi * 360.0 * t));
    }
    return out;
}

void BM_YinPitchEstimatorPerAnalysis(benchmark::State& state) {
    YinPitchEstimator yin(1024);
    const auto tone = voicedTone(1024);
    std::vector<std::int16_t> frame(tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i)
        frame[i] = static_cast<std::int16_t>(tone[i] * 32767.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(yin.estimate(frame, kSampleRate));
    reportPerSample(state, frame.size());
}
BENCHMARK(BM_YinPitchEstimatorPerAnalysis);

// SoundTouch configured as the shifter configures it but shifting the pitch itself, driven the way a plain
// SoundTouch client (soundstretch) drives it: the cost the shifter must stay close to. The shifter does the
// rate change in a resampler of its own (so that a moving shift allocates nothing), on top of SoundTouch's
// transposer at rate 1, which SoundTouch offers no way to skip.
class ReferenceSoundTouch {
public:
    ReferenceSoundTouch() {
        kestrane::dsp::tuneSoundTouchForVoice(touch_, static_cast<float>(kSampleRate));
        touch_.setPitchSemiTones(5.0f);
    }
    unsigned process(const float* input, float* output, unsigned count) {
        touch_.putSamples(input, count);
        return touch_.receiveSamples(output, count);
    }

private:
    soundtouch::SoundTouch touch_;
};

// Per 256-frame block, with the reference run on the same input in the same loop. The ratio counter
// is shifter time over reference time (the shifter should stay within 1.2).
void BM_SoundTouchPitchShifterPerBlock(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    SoundTouchPitchShifter shifter(kSampleRate);
    ReferenceSoundTouch reference;
    const auto input = voicedTone(kSampleRate * 2);
    std::vector<float> output(kBlock);
    std::size_t position = 0;
    Clock::duration shifterTime{}, referenceTime{};
    for (auto _ : state) {
        const float* block = input.data() + position;
        position = (position + kBlock) % (input.size() - kBlock);

        const auto start = Clock::now();
        benchmark::DoNotOptimize(shifter.process(block, output.data(), 5.0f, kBlock));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(reference.process(block, output.data(), kBlock));
        const auto end = Clock::now();

        shifterTime += middle - start;
        referenceTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["reference_ns_per_block"] = std::chrono::duration<double, std::nano>(referenceTime).count() / blocks;
    state.counters["ratio_to_reference"] = referenceTime.count() > 0 ? static_cast<double>(shifterTime.count()) /
                                                                           static_cast<double>(referenceTime.count())
                                                                     : 0.0;
    reportPerSample(state, kBlock);
}
BENCHMARK(BM_SoundTouchPitchShifterPerBlock)->UseManualTime();

}  // namespace
