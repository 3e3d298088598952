#pragma once

#include "kestrane/dsp/VCurveHelper.hpp"
#include "kestrane/soundboard/AudioFileLoader.hpp"
#include "kestrane/soundboard/AudioFileRecord.hpp"
#include "kestrane/soundboard/SoundFade.hpp"

#include <cstdint>
#include <filesystem>

namespace kestrane::soundboard {

// One decoded sound file, rendered block by block: a window of the file (start and end fractions),
// played a number of times or forever, with a gain per output, a fade-in at the start and a fade-out at
// the end of every pass, clamped to [-1, 1]. Mono files go to both outputs; files with more channels
// give their first two. Loaded on a control thread, then rendered by one thread at a time; rendering
// allocates nothing.
class VSoundFileWrapper {
public:
    static constexpr int moreToCome = 0;
    static constexpr int finished = 1;
    static constexpr int noData = -1;

    VSoundFileWrapper() = default;

    // Decodes the file at the engine's rate; the loader's exceptions pass through. Without a loader,
    // nothing happens.
    void load(const AudioFileLoader* loader, const std::filesystem::path& path, bool resample);
    void reset() { record_ = AudioFileRecord(); }

    bool hasData() const { return !record_.samples.empty(); }
    int getChannelCount() const { return record_.channelCount; }
    std::uint64_t getSampleCount() const { return record_.samples.size(); }
    // 0 without data.
    std::uint64_t getFrameCount() const;
    // index < getSampleCount()
    float getSample(std::uint64_t index) const { return record_.samples[index]; }
    int getSampleRate() const { return record_.sampleRate; }

    // Renders frameCount frames from `position` (a sample index into the interleaved data; 0 starts at
    // the window). position, loopsRemaining, framesRendered and the fades are the caller's and are
    // updated. Answers moreToCome, finished (the outputs from the finishing frame on are left as they
    // were) or noData (silence written).
    int render(float* left, float* right, std::uint64_t frameCount, std::uint64_t& position,
               std::int32_t& loopsRemaining, bool loopForever, float gainLeft, float gainRight, SoundFade& fadeIn,
               SoundFade& fadeOut, float startFraction, float endFraction, std::uint64_t& framesRendered);
    // render over the first frameLimit frames of the file, without looping forever.
    int renderFrames(float* left, float* right, std::uint64_t frameCount, std::uint64_t frameLimit,
                     std::uint64_t& position, std::int32_t& loopsRemaining, float gainLeft, float gainRight,
                     SoundFade& fadeIn, SoundFade& fadeOut, float startFraction, float endFraction,
                     std::uint64_t& framesRendered);
    // Advances as render would, without output. Answers finished without data.
    int skip(std::uint64_t frameCount, bool loopForever, float startFraction, float endFraction,
             std::uint64_t& position, std::int32_t& loopsRemaining) const;

    // The fade gain at a frame of a pass: the fade-out from fadeOutStart to fadeOutEnd, else the fade-in
    // over its first fadeInLength frames, else 1.
    float fadeGainAt(std::uint64_t frame, std::uint64_t fadeInLength, std::uint64_t fadeOutStart,
                     std::uint64_t fadeOutEnd, SoundFade& fadeIn, SoundFade& fadeOut) const;

    // The frame `seconds` after the sample position, at most `limit`; 0 without data.
    std::uint64_t advancePosition(std::uint64_t samplePosition, float seconds, std::uint64_t limit) const;

private:
    int renderSamples(float* left, float* right, std::uint64_t frameCount, std::uint64_t total, std::uint64_t& position,
                      std::int32_t& loopsRemaining, bool loopForever, float gainLeft, float gainRight,
                      SoundFade& fadeIn, SoundFade& fadeOut, float startFraction, float endFraction,
                      std::uint64_t& framesRendered) const;
    float fadeOutGain(SoundFade& fade, float x, float length) const;
    float fadeInGain(SoundFade& fade, float x, float length) const;

    AudioFileRecord record_;
    dsp::VCurveHelper curves_{dsp::VCurveHelper::OnUnknownCurve::AnswerOne};
};

}  // namespace kestrane::soundboard
