#pragma once

// What the soundboard tests share: sine files written by the test, a commander that records every
// report, a clock the test moves, and the frequency check of a mix.

#include "SoundFixtures.hpp"
#include "kestrane/soundboard/SoundClock.hpp"
#include "kestrane/soundboard/SoundPlayState.hpp"
#include "kestrane/soundboard/VSoundboardLibrary.hpp"
#include "kestrane/soundboard/VSoundboardPlayer.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace kestrane::soundboard::testing {

constexpr int rigSampleRate = 48000;

// A float WAV of a sine at `frequency` (both channels alike when stereo).
inline void writeSineWav(const std::filesystem::path& path, double frequency, double seconds, float amplitude = 0.5f,
                         int channels = 1, int sampleRate = rigSampleRate) {
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        const float value =
            amplitude *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(f) / sampleRate));
        for (int c = 0; c < channels; ++c)
            samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
    }
    writeBytes(path, makeFloatWav(channels, sampleRate, samples));
}

struct RecordedChange {
    std::string soundId;
    SoundPlayState previous;
    SoundPlayState current;
    bool operator==(const RecordedChange&) const = default;
};

// Keeps every report, in order.
class RecordingCommander : public IPlayStateCommander {
public:
    void postPlayState(SoundPlayStateChange change) override {
        std::lock_guard lock(mutex_);
        changes_.push_back({std::string(change.soundId), change.previous, change.current});
    }
    std::vector<RecordedChange> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    std::vector<RecordedChange> changesOf(const std::string& id) const {
        std::vector<RecordedChange> result;
        for (const RecordedChange& change : changes()) {
            if (change.soundId == id)
                result.push_back(change);
        }
        return result;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        changes_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedChange> changes_;
};

// Counts reports without keeping them: keeping them would allocate on the audio thread.
class CountingCommander : public IPlayStateCommander {
public:
    void postPlayState(SoundPlayStateChange) override { ++reports; }
    int reports = 0;
};

class ManualClock : public SoundClock {
public:
    std::int64_t nowSeconds() const override { return now.load(); }
    std::atomic<std::int64_t> now{1'000'000};
};

// How far the content at `frequency` stands above the content half-way to its neighbours (dB).
inline double toneProminenceDb(const std::vector<float>& mix, double frequency, double spacing) {
    using kestrane::dsp::testing::spectrumAt;
    const double at = std::abs(spectrumAt(mix, frequency, rigSampleRate));
    const double beside = std::max(std::abs(spectrumAt(mix, frequency - spacing / 2, rigSampleRate)),
                                   std::abs(spectrumAt(mix, frequency + spacing / 2, rigSampleRate)));
    return 20.0 * std::log10(at / std::max(beside, 1e-12));
}

inline double peak(const std::vector<float>& samples) {
    double result = 0.0;
    for (float s : samples)
        result = std::max(result, static_cast<double>(std::fabs(s)));
    return result;
}

// A library and a player over sine files in a folder of the test's own; the test runs the blocks.
template <class Commander>
struct BasicPlayerRig {
    ::ScratchFolder folder;
    FakeAudioFileContext context{static_cast<float>(rigSampleRate)};
    AudioFileLoader loader{context};
    ManualClock clock;
    VSoundboardLibraryImpl library{&loader, clock};
    Commander commander;
    VSoundboardPlayerImpl player{library, &commander};
    std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);

    // Options of a sound `id` playing a new sine file.
    SoundOptions sound(const std::string& id, double frequency, double seconds = 1.0, float amplitude = 0.5f) {
        const std::filesystem::path path = folder.path() / (id + ".wav");
        writeSineWav(path, frequency, seconds, amplitude);
        SoundOptions options;
        options.soundId = id;
        options.fileHandle = library.addSound(path.string(), path, rigSampleRate);
        return options;
    }
    static SoundHandle handleOf(const std::string& id) { return makeSoundHandle(id); }

    // Runs `blocks` blocks and collects their mixes (left channel).
    std::vector<float> runMonitor(int blocks, std::size_t frames = 256) {
        return run(blocks, frames, &VSoundboardPlayer::readMonitorMix);
    }
    std::vector<float> runVoice(int blocks, std::size_t frames = 256) {
        return run(blocks, frames, &VSoundboardPlayer::readVoiceMix);
    }

private:
    std::vector<float> run(int blocks, std::size_t frames,
                           void (VSoundboardPlayer::*read)(float*, float*, std::size_t)) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            player.process(frames);
            (player.*read)(left.data(), right.data(), frames);
            out.insert(out.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(frames));
            player.flushMixes();
        }
        return out;
    }
};

using PlayerRig = BasicPlayerRig<RecordingCommander>;

}  // namespace kestrane::soundboard::testing

#include "kestrane/soundboard/Soundboard.hpp"

namespace kestrane::soundboard::testing {

// The facade over sine files in a folder of the test's own; the test is the audio thread.
struct SoundboardRig {
    ::ScratchFolder folder;
    FakeAudioFileContext context{static_cast<float>(rigSampleRate)};
    ManualClock clock;
    RecordingCommander commander;
    Soundboard soundboard{context, &commander, clock};

    std::filesystem::path sine(const std::string& name, double frequency, double seconds = 1.0,
                               float amplitude = 0.5f) {
        const std::filesystem::path path = folder.path() / name;
        std::filesystem::create_directories(path.parent_path());
        writeSineWav(path, frequency, seconds, amplitude);
        return path;
    }
    SoundHandle play(const std::string& id, const std::filesystem::path& path, bool sendToVAD = true,
                     float volume = 1.0f) {
        return soundboard.playSound(id, path, false, false, false, volume, sendToVAD, true, rigSampleRate);
    }

    // Runs blocks of 256 frames over a voice of `voiceLevel` and collects the voice after the mix (left).
    std::vector<float> runVoice(int blocks, float voiceLevel = 0.0f) {
        std::vector<float> out;
        std::vector<float> left(256), right(256);
        for (int b = 0; b < blocks; ++b) {
            std::fill(left.begin(), left.end(), voiceLevel);
            std::fill(right.begin(), right.end(), voiceLevel);
            soundboard.process(256);
            soundboard.addVoiceMixStereo(left.data(), right.data(), 256);
            soundboard.addMonitorMixStereo(monitorLeft.data(), monitorRight.data(), 256);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    }
    std::vector<float> monitorLeft = std::vector<float>(256), monitorRight = std::vector<float>(256);
};

}  // namespace kestrane::soundboard::testing
