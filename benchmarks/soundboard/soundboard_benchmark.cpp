#include "SoundboardRig.hpp"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;

namespace {

constexpr std::size_t blockFrames = 256;

// A soundboard with `count` looping sounds sent to the virtual microphone, each its own sine file,
// stretched (rate 1.25, tempo 0.9) or not.
struct BenchmarkBoard {
    ::ScratchFolder folder;
    FakeAudioFileContext context{static_cast<float>(rigSampleRate)};
    Soundboard soundboard{context, nullptr};

    void addSounds(int count, bool stretch) {
        for (int i = 0; i < count; ++i) {
            const std::string id = "sound" + std::to_string(i);
            const auto path = folder.path() / (id + ".wav");
            writeSineWav(path, 200.0 + 37.0 * i, 2.0, 0.5f);
            SoundOptions options;
            options.soundId = id;
            options.loop = true;
            options.sendToVAD = true;
            if (stretch) {
                options.rate = 1.25f;
                options.tempo = 0.9f;
            }
            options.fileHandle = soundboard.library().addSound(path.string(), path, rigSampleRate);
            soundboard.player().play(makeSoundHandle(id), options);
            if (i % 32 == 31) soundboard.process(blockFrames);  // the command ring holds 64
        }
    }
};

// process + the virtual-microphone mix + the monitor mix of one 256-frame block: ns per block.
void BM_SoundboardBlock(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool stretch = state.range(1) != 0;
    BenchmarkBoard board;
    board.addSounds(count, stretch);
    std::vector<float> voiceLeft(blockFrames), voiceRight(blockFrames), monitorLeft(blockFrames), monitorRight(blockFrames);
    for (int warmUp = 0; warmUp < 50; ++warmUp) board.soundboard.process(blockFrames);
    for (auto _ : state) {
        board.soundboard.process(blockFrames);
        board.soundboard.addVoiceMixStereo(voiceLeft.data(), voiceRight.data(), blockFrames);
        board.soundboard.addMonitorMixStereo(monitorLeft.data(), monitorRight.data(), blockFrames);
        benchmark::DoNotOptimize(voiceLeft.data());
        benchmark::DoNotOptimize(monitorLeft.data());
    }
    if (board.soundboard.player().getActiveCount(false) != static_cast<std::size_t>(count)) state.SkipWithError("not every sound plays");
    state.counters["sounds"] = count;
}
BENCHMARK(BM_SoundboardBlock)->ArgNames({"sounds", "stretch"})->ArgsProduct({{1, 8, 32, 128}, {0, 1}});

// The control side of playing a decoded sound (file lookup, instance built, command queued); the
// audio thread's block that applies it runs outside the timing.
void BM_PlaySoundLatency(benchmark::State& state) {
    BenchmarkBoard board;
    const auto path = board.folder.path() / "tone.wav";
    writeSineWav(path, 440.0, 1.0);
    board.soundboard.playSound("tone", path, false, false, false, 1.0f, true, true, rigSampleRate);
    int played = 0;
    for (auto _ : state) {
        const SoundHandle handle = board.soundboard.playSound("tone" + std::to_string(played % 16), path, false, false, false, 1.0f,
                                                              true, true, rigSampleRate);
        benchmark::DoNotOptimize(handle);
        if (++played % 32 == 0) {
            state.PauseTiming();
            board.soundboard.stopAllSounds();
            board.soundboard.process(blockFrames);
            board.soundboard.process(blockFrames);
            board.soundboard.purgeExpiredSounds();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PlaySoundLatency);

}  // namespace
