#include "kestrane/soundboard/VSoundFileWrapper.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::soundboard {

namespace {

// At the end of a pass: counts the pass and answers whether playing is over.
bool passEndsPlaying(std::int32_t& loopsRemaining, bool loopForever) {
    if (loopsRemaining > 0) {
        --loopsRemaining;
    }
    return !loopForever && loopsRemaining <= 0;
}

float clamp(float sample) { return std::clamp(sample, -1.0f, 1.0f); }

}  // namespace

void VSoundFileWrapper::load(const AudioFileLoader* loader, const std::filesystem::path& path, bool resample) {
    if (loader != nullptr) {
        loader->loadInto(record_, path, resample);
    }
}

std::uint64_t VSoundFileWrapper::getFrameCount() const {
    return record_.channelCount > 0 ? record_.samples.size() / static_cast<std::uint64_t>(record_.channelCount) : 0;
}

float VSoundFileWrapper::fadeOutGain(SoundFade& fade, float x, float length) const {
    const float coefficient =
        dsp::VCurveHelper::getCoefficient(fade.curveType, fade.duration, static_cast<float>(record_.sampleRate));
    float gain = curves_.getValue(fade.curveType, 1.0f, 0.0f, x, length, coefficient, fade.value);
    if (fade.curveType == 1) {
        gain = 1.0f - gain;  // the linear curve measures the distance covered
    }
    fade.value = gain;
    return gain;
}

float VSoundFileWrapper::fadeInGain(SoundFade& fade, float x, float length) const {
    const float coefficient =
        dsp::VCurveHelper::getCoefficient(fade.curveType, fade.duration, static_cast<float>(record_.sampleRate));
    fade.value = curves_.getValue(fade.curveType, 0.0f, 1.0f, x, length, coefficient, fade.value);
    return fade.value;
}

int VSoundFileWrapper::render(float* left, float* right, std::uint64_t frameCount, std::uint64_t& position,
                              std::int32_t& loopsRemaining, bool loopForever, float gainLeft, float gainRight,
                              SoundFade& fadeIn, SoundFade& fadeOut, float startFraction, float endFraction,
                              std::uint64_t& framesRendered) {
    return renderSamples(left, right, frameCount, record_.samples.size(), position, loopsRemaining, loopForever,
                         gainLeft, gainRight, fadeIn, fadeOut, startFraction, endFraction, framesRendered);
}

int VSoundFileWrapper::renderFrames(float* left, float* right, std::uint64_t frameCount, std::uint64_t frameLimit,
                                    std::uint64_t& position, std::int32_t& loopsRemaining, float gainLeft,
                                    float gainRight, SoundFade& fadeIn, SoundFade& fadeOut, float startFraction,
                                    float endFraction, std::uint64_t& framesRendered) {
    // A limit beyond the data would read past it.
    const std::uint64_t total = std::min<std::uint64_t>(
        frameLimit * static_cast<std::uint64_t>(std::max(record_.channelCount, 0)), record_.samples.size());
    return renderSamples(left, right, frameCount, total, position, loopsRemaining, false, gainLeft, gainRight, fadeIn,
                         fadeOut, startFraction, endFraction, framesRendered);
}

int VSoundFileWrapper::renderSamples(float* left, float* right, std::uint64_t frameCount, std::uint64_t total,
                                     std::uint64_t& position, std::int32_t& loopsRemaining, bool loopForever,
                                     float gainLeft, float gainRight, SoundFade& fadeIn, SoundFade& fadeOut,
                                     float startFraction, float endFraction, std::uint64_t& framesRendered) const {
    if (!record_.isValid()) {
        std::fill_n(left, frameCount, 0.0f);
        std::fill_n(right, frameCount, 0.0f);
        return noData;
    }
    const auto channels = static_cast<std::uint64_t>(record_.channelCount);
    const float frames = static_cast<float>(total / channels);
    const auto start = static_cast<std::int32_t>(frames * startFraction);
    // An end fraction above 1 would read past the data.
    const auto end = static_cast<std::int32_t>(std::min(frames * endFraction, frames));
    if (start < 0 || end <= start) {
        return finished;
    }
    const std::uint64_t startSample = static_cast<std::uint64_t>(start) * channels;
    const std::uint64_t endSample = static_cast<std::uint64_t>(end) * channels;
    const auto window = static_cast<std::uint64_t>(end - start);
    // 0 starts at the window; a position before it would measure the fades from a wrapped distance.
    if (position < startSample) {
        position = startSample;
    }
    const float sampleRate = static_cast<float>(record_.sampleRate);
    const auto inFrames = static_cast<std::uint64_t>(sampleRate * fadeIn.duration);
    const auto outFrames = static_cast<std::uint64_t>(sampleRate * fadeOut.duration);
    const float* samples = record_.samples.data();

    for (std::uint64_t i = 0; i < frameCount; ++i) {
        if (position >= endSample) {
            if (passEndsPlaying(loopsRemaining, loopForever)) {
                return finished;
            }
            position = startSample;
        }
        float l = samples[position];
        float r = channels >= 2 ? samples[position + 1] : l;

        const auto rel =
            static_cast<std::uint64_t>(static_cast<float>(position / channels - static_cast<std::uint64_t>(start)));
        float gain = 1.0f;
        // A fade-out longer than the window wraps its start past every frame: it never starts.
        if (fadeOut.enabled && rel >= window - outFrames) {
            gain = fadeOutGain(fadeOut, static_cast<float>(rel - (window - outFrames)), static_cast<float>(outFrames));
        } else if (fadeIn.enabled && rel <= inFrames) {
            gain = fadeInGain(fadeIn, static_cast<float>(rel), static_cast<float>(inFrames));
        }
        if (gain != 1.0f && !std::isnan(gain)) {
            l *= gain;
            r *= gain;
        }
        left[i] = clamp(l * gainLeft);
        right[i] = clamp(r * gainRight);
        position += channels;
        ++framesRendered;
    }
    return moreToCome;
}

int VSoundFileWrapper::skip(std::uint64_t frameCount, bool loopForever, float startFraction, float endFraction,
                            std::uint64_t& position, std::int32_t& loopsRemaining) const {
    if (!hasData() || record_.channelCount < 1) {
        return finished;
    }
    const auto channels = static_cast<std::uint64_t>(record_.channelCount);
    const float frames = static_cast<float>(record_.samples.size() / channels);
    const auto start = static_cast<std::uint64_t>(frames * startFraction);
    const auto end = static_cast<std::uint64_t>(frames * endFraction);
    for (std::uint64_t i = 0; i < frameCount; ++i) {
        if (position >= end * channels) {
            if (passEndsPlaying(loopsRemaining, loopForever)) {
                return finished;
            }
            position = start * channels;
        }
        position += channels;
    }
    return moreToCome;
}

float VSoundFileWrapper::fadeGainAt(std::uint64_t frame, std::uint64_t fadeInLength, std::uint64_t fadeOutStart,
                                    std::uint64_t fadeOutEnd, SoundFade& fadeIn, SoundFade& fadeOut) const {
    if (fadeOut.enabled && frame >= fadeOutStart) {
        return fadeOutGain(fadeOut, static_cast<float>(frame - fadeOutStart),
                           static_cast<float>(fadeOutEnd - fadeOutStart));
    }
    if (fadeIn.enabled && frame <= fadeInLength) {
        return fadeInGain(fadeIn, static_cast<float>(frame), static_cast<float>(fadeInLength));
    }
    return 1.0f;
}

std::uint64_t VSoundFileWrapper::advancePosition(std::uint64_t samplePosition, float seconds,
                                                 std::uint64_t limit) const {
    if (record_.channelCount < 1) {
        return 0;
    }
    const auto frame =
        static_cast<std::uint64_t>(static_cast<float>(samplePosition) / static_cast<float>(record_.channelCount));
    const auto advance = static_cast<std::uint64_t>(static_cast<float>(record_.sampleRate) * seconds);
    return std::min(limit, frame + advance);
}

}  // namespace kestrane::soundboard
