// Nanoseconds per 256-frame block for the nodes that play sound files: the sound-file node on a mono and
// a stereo file, the sampler with 1, 4 and 16 sounds playing at once, and the playlist with its item
// playing. The files are written at start-up (10 s float WAV, looped), so every block renders samples.
#include "../dsp/BenchmarkSignals.hpp"
#include "kestrane/graph/EngineServices.hpp"
#include "kestrane/nodes/sources/FAudioNodeWav.hpp"
#include "kestrane/nodes/sources/FilePlayer.hpp"
#include "kestrane/nodes/sources/VAudioNodePlaylist.hpp"
#include "kestrane/nodes/sources/VAudioNodeSampler.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace kestrane::core::nodes;
using kestrane::dsp::bench::kBlock;
using kestrane::dsp::bench::kSampleRate;
using kestrane::dsp::bench::runMonoBlocks;
using kestrane::dsp::bench::runStereoBlocks;

namespace {

// A whole number of seconds lets both tones end on a full cycle, 440 * 10 = 4400 and 660 * 10 =
// 6600, so a looped file has no jump where it restarts.
constexpr int seconds = 10;

// The content folder with "mono.wav" and "stereo.wav".
const ScratchFolder& content() {
    // Declared before the flag below, whose initialiser writes into it.
    static const ScratchFolder folder;
    // A static initialiser runs once, so the files are written on the first call only, however
    // many benchmarks ask for the folder.
    static const bool written = [] {
        const auto frames = static_cast<std::size_t>(seconds * kSampleRate);
        std::vector<float> mono(frames), stereo(2 * frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            mono[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
            // Stereo samples are interleaved: frame i sits at 2i and 2i + 1. The left channel is
            // the mono tone and the right a different one.
            stereo[2 * i] = mono[i];
            stereo[2 * i + 1] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 660.0 * t));
        }
        writeFloatWav(folder.path() / "mono.wav", 1, static_cast<int>(kSampleRate), mono);
        writeFloatWav(folder.path() / "stereo.wav", 2, static_cast<int>(kSampleRate), stereo);
        return true;
    }();
    // The flag matters only for its initialiser; the cast stops the unused-variable warning.
    static_cast<void>(written);
    return folder;
}

NodeConstructorContext benchContext() {
    NodeConstructorContext context;
    context.sampleRate = kSampleRate;
    context.maxBlockSize = kBlock;
    return context;
}

// The first caller also pays for writing the files, which is why nodes are made before the timed
// loop.
std::unique_ptr<FAudioNodeWav> soundFile(const char* name) {
    auto node = std::make_unique<FAudioNodeWav>(benchContext());
    node->setParameterEx(FAudioNodeWav::fileId, name, content().path().string());
    return node;
}

// Returns a bare pointer that both callers pass straight to addChild and do not delete themselves.
FilePlayer* loopedItem() {
    auto* item = new FilePlayer(benchContext());
    item->setParameterEx(FilePlayer::fileId, "mono.wav", content().path().string());
    // 4096 plays of a 10 s file come to 40960 s, more than eleven hours of audio.
    item->setParameter(FilePlayer::playsId, 4096.0f);
    return item;
}

void SoundFileMono(benchmark::State& state) {
    const auto node = soundFile("mono.wav");
    runMonoBlocks(state, [&](float* samples, std::size_t frames) { node->processMono(samples, frames); });
}

void SoundFileStereo(benchmark::State& state) {
    const auto node = soundFile("stereo.wav");
    runStereoBlocks(state,
                    [&](float* left, float* right, std::size_t frames) { node->processStereo(left, right, frames); });
}

// state.range(0) sounds of one looped item play at once.
void SamplerStereo(benchmark::State& state) {
    VAudioNodeSampler sampler(benchContext());
    sampler.addChild(loopedItem(), -1);
    // The limit equals the number of sounds started below, so there is room for each of them.
    sampler.setParameter(VAudioNodeSampler::maxSoundsId, static_cast<float>(state.range(0)));
    sampler.setParameter(VAudioNodeSampler::selectionId, 1.0f);
    std::vector<float> left(kBlock), right(kBlock);
    // Each play request is followed by one untimed block, so with 4 sounds the requests come one
    // block apart and all precede the timed loop.
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        sampler.setParameter(VAudioNodeSampler::playId, 1.0f);
        sampler.processStereo(left.data(), right.data(), kBlock);
    }
    runStereoBlocks(state, [&](float* l, float* r, std::size_t frames) { sampler.processStereo(l, r, frames); });
}

void PlaylistStereo(benchmark::State& state) {
    // The item is added before timing starts, and no play command is sent, unlike with the
    // sampler.
    VAudioNodePlaylist playlist(benchContext());
    playlist.addChild(loopedItem(), -1);
    runStereoBlocks(state, [&](float* l, float* r, std::size_t frames) { playlist.processStereo(l, r, frames); });
}

}  // namespace

BENCHMARK(SoundFileMono);
BENCHMARK(SoundFileStereo);
// Each argument is a separate run with its own sampler, and reaches it as state.range(0).
BENCHMARK(SamplerStereo)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(PlaylistStereo);
