#include "SoundboardRig.hpp"
#include "kestrane/dsp/SoundTouchTuning.hpp"

#include <benchmark/benchmark.h>
#include <soundtouch/SoundTouch.h>

#include <chrono>
#include <memory>

using namespace kestrane::soundboard;
using namespace kestrane::soundboard::testing;

namespace {

constexpr std::size_t blockFrames = 256;
constexpr float stretchRate = 1.25f;
constexpr float stretchTempo = 0.9f;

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
                options.rate = stretchRate;
                options.tempo = stretchTempo;
            }
            options.fileHandle = soundboard.library().addSound(path.string(), path, rigSampleRate);
            soundboard.player().play(makeSoundHandle(id), options);
            if (i % 32 == 31)
                soundboard.process(blockFrames);  // the command ring holds 64
        }
    }
};

// process + the virtual-microphone mix + the monitor mix of one 256-frame block: ns per block.
void BM_SoundboardBlock(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool stretch = state.range(1) != 0;
    BenchmarkBoard board;
    board.addSounds(count, stretch);
    std::vector<float> voiceLeft(blockFrames), voiceRight(blockFrames), monitorLeft(blockFrames),
        monitorRight(blockFrames);
    for (int warmUp = 0; warmUp < 50; ++warmUp)
        board.soundboard.process(blockFrames);
    for (auto _ : state) {
        board.soundboard.process(blockFrames);
        board.soundboard.addVoiceMixStereo(voiceLeft.data(), voiceRight.data(), blockFrames);
        board.soundboard.addMonitorMixStereo(monitorLeft.data(), monitorRight.data(), blockFrames);
        benchmark::DoNotOptimize(voiceLeft.data());
        benchmark::DoNotOptimize(monitorLeft.data());
    }
    if (board.soundboard.player().getActiveCount(false) != static_cast<std::size_t>(count))
        state.SkipWithError("not every sound plays");
    state.counters["sounds"] = count;
}
BENCHMARK(BM_SoundboardBlock)->ArgNames({"sounds", "stretch"})->ArgsProduct({{1, 8, 32, 128}, {0, 1}});

// The peer of a stretched sound: two SoundTouch processors set up as the stretch stage sets them up,
// fed the same sine block by block as a plain SoundTouch client feeds them.
class SoundTouchPeer {
public:
    explicit SoundTouchPeer(double frequency)
        : source_(kestrane::dsp::testing::sine(frequency, rigSampleRate, 2 * rigSampleRate)) {
        for (soundtouch::SoundTouch* processor : {&left_, &right_}) {
            kestrane::dsp::tuneSoundTouchForVoice(*processor, static_cast<float>(rigSampleRate));
            processor->setRate(stretchRate);
            processor->setTempo(stretchTempo);
        }
    }
    void block(float* left, float* right) {
        const auto wanted = static_cast<std::size_t>(blockFrames * stretchRate * stretchTempo) + 1;
        if (position_ + wanted > source_.size())
            position_ = 0;
        left_.putSamples(source_.data() + position_, static_cast<unsigned>(wanted));
        right_.putSamples(source_.data() + position_, static_cast<unsigned>(wanted));
        position_ += wanted;
        left_.receiveSamples(left, blockFrames);
        right_.receiveSamples(right, blockFrames);
    }

private:
    std::vector<float> source_;
    std::size_t position_ = 0;
    soundtouch::SoundTouch left_, right_;
};

// Stretched sounds against their SoundTouch peers on the same input in the same loop: the ratio counter
// is the soundboard's time per block over the peers' (what mixing, limiting and the stage's wrapping add).
void BM_StretchedSoundsAgainstSoundTouch(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int count = static_cast<int>(state.range(0));
    BenchmarkBoard board;
    board.addSounds(count, true);
    std::vector<std::unique_ptr<SoundTouchPeer>> peers;
    for (int i = 0; i < count; ++i)
        peers.push_back(std::make_unique<SoundTouchPeer>(200.0 + 37.0 * i));
    std::vector<float> left(blockFrames), right(blockFrames), monitorLeft(blockFrames), monitorRight(blockFrames);
    for (int warmUp = 0; warmUp < 50; ++warmUp) {
        board.soundboard.process(blockFrames);
        for (auto& peer : peers)
            peer->block(left.data(), right.data());
    }
    Clock::duration boardTime{}, peerTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        board.soundboard.process(blockFrames);
        board.soundboard.addVoiceMixStereo(left.data(), right.data(), blockFrames);
        board.soundboard.addMonitorMixStereo(monitorLeft.data(), monitorRight.data(), blockFrames);
        const auto middle = Clock::now();
        for (auto& peer : peers)
            peer->block(left.data(), right.data());
        const auto end = Clock::now();
        benchmark::DoNotOptimize(left.data());
        boardTime += middle - start;
        peerTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["soundtouch_ns_per_block"] = std::chrono::duration<double, std::nano>(peerTime).count() / blocks;
    state.counters["ratio_to_soundtouch"] =
        peerTime.count() > 0 ? static_cast<double>(boardTime.count()) / static_cast<double>(peerTime.count()) : 0.0;
}
BENCHMARK(BM_StretchedSoundsAgainstSoundTouch)->ArgName("sounds")->Arg(1)->Arg(8)->Arg(32)->UseManualTime();

// The control side of playing a decoded sound (file lookup, instance built, command queued); the
// audio thread's block that applies it runs outside the timing.
void BM_PlaySoundLatency(benchmark::State& state) {
    BenchmarkBoard board;
    const auto path = board.folder.path() / "tone.wav";
    writeSineWav(path, 440.0, 1.0);
    board.soundboard.playSound("tone", path, false, false, false, 1.0f, true, true, rigSampleRate);
    int played = 0;
    for (auto _ : state) {
        const SoundHandle handle = board.soundboard.playSound("tone" + std::to_string(played % 16), path, false, false,
                                                              false, 1.0f, true, true, rigSampleRate);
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
