#include "kestrane/nodes/sources/FAudioNodeWav.hpp"

#include "kestrane/core/BackgroundSounds.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

constexpr Setting FAudioNodeWav::settings[] = {
    numberSetting(names::soundVolume, volumeId, 0.0f, 1.0f, 1.0f),
    switchSetting(names::soundLoop, loopId, true, SettingRule::onWhenNumberNotZero),
    numberSetting(names::soundStart, startId, 0.0f, 1.0f, 0.0f).appliedByNode(),
    fileSetting(names::soundFile, fileId),
    fileSetting(names::soundContentFile, contentFileId),
    numberSetting(names::smoothingTime, smoothingId, 0.0f, 200.0f, 0.0f, "Milliseconds").appliedByNode(),
    numberSetting(names::soundFadeInTime, fadeInTimeId, 0.0f, 1000.0f, 2.0f, "Milliseconds").appliedByNode(),
    wholeNumberSetting(names::soundFadeInCurve, fadeInCurveId, 1, 5, 1).appliedByNode(),
    numberSetting(names::soundFadeOutTime, fadeOutTimeId, 0.0f, 1000.0f, 2.0f, "Milliseconds").appliedByNode(),
    wholeNumberSetting(names::soundFadeOutCurve, fadeOutCurveId, 1, 5, 1).appliedByNode(),
};

FAudioNodeWav::FAudioNodeWav() : FAudioNodeWav(NodeConstructorContext{}) {}

FAudioNodeWav::FAudioNodeWav(const NodeConstructorContext& context)
    : FAudioNode(context),
      volume_(settings[0]),
      loop_(settings[1]),
      start_(settings[2]),
      file_(settings[3]),
      contentFile_(settings[4]),
      smoothingTime_(settings[5]),
      fadeInTime_(settings[6]),
      fadeInCurve_(settings[7]),
      fadeOutTime_(settings[8]),
      fadeOutCurve_(settings[9]),
      engine_(context.engine),
      files_(context.engine, context.sampleRate) {
    registerSettings(settings, {&volume_, &loop_, &start_, &file_, &contentFile_, &smoothingTime_, &fadeInTime_,
                                &fadeInCurve_, &fadeOutTime_, &fadeOutCurve_});
    updateFadeInCoefficient();
    updateFadeOutCoefficient();
}

std::string_view FAudioNodeWav::getTypeName() const { return "FAudioNodeWav"; }

std::string_view FAudioNodeWav::getVersion() const { return "2.0.3"; }

// A stereo file must start on a left sample, or its channels would swap for the whole pass.
std::int64_t FAudioNodeWav::startPosition() const {
    const auto channels = static_cast<std::uint64_t>(std::max(sound_.getChannelCount(), 1));
    const auto sample =
        static_cast<std::uint64_t>(static_cast<double>(sampleCount_) * static_cast<double>(start_.value));
    return static_cast<std::int64_t>(sample / channels * channels);
}

void FAudioNodeWav::updateFadeInCoefficient() {
    fadeInSeconds_ = fadeInTime_.getNormalized();
    fadeInCoefficient_ = fadeInSeconds_ > 0.0f
                             ? dsp::VCurveHelper::getCoefficient(fadeInCurve_.value, fadeInSeconds_, sampleRate_)
                             : 0.0f;
}

void FAudioNodeWav::updateFadeOutCoefficient() {
    fadeOutSeconds_ = fadeOutTime_.getNormalized();
    fadeOutCoefficient_ = fadeOutSeconds_ > 0.0f
                              ? dsp::VCurveHelper::getCoefficient(fadeOutCurve_.value, fadeOutSeconds_, sampleRate_)
                              : 0.0f;
}

int FAudioNodeWav::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case startId:
            start_.setValueClamped(value);
            position_ = startPosition();
            return id;
        case smoothingId:
            smoothing_ = smoothingCoefficient(smoothingTime_.setValueClamped(value), sampleRate_);
            return id;
        case fadeInTimeId:
            fadeInTime_.setValueClamped(value);
            updateFadeInCoefficient();
            return id;
        case fadeInCurveId:
            fadeInCurve_.setValueClamped(value);
            updateFadeInCoefficient();
            return id;
        case fadeOutTimeId:
            fadeOutTime_.setValueClamped(value);
            updateFadeOutCoefficient();
            return id;
        case fadeOutCurveId:
            fadeOutCurve_.setValueClamped(value);
            updateFadeOutCoefficient();
            return id;
        default: return -1;
    }
}

std::filesystem::path FAudioNodeWav::engineContentFolder() const {
    return engine_ != nullptr ? engine_->getContentPath() : std::filesystem::path();
}

int FAudioNodeWav::setParameterEx(int id, std::string_view value, std::string_view extra) {
    if (id != fileId) {
        return -1;
    }
    file_.value = pathFromUtf8(value).wstring();
    const std::filesystem::path folder = extra.empty() ? engineContentFolder() : pathFromUtf8(extra);
    loadSound(resolveVoiceFile(folder, value));
    return id;
}

int FAudioNodeWav::setParameterString(int id, std::string_view text) {
    if (id != contentFileId) {
        return -1;
    }
    contentFile_.value = pathFromUtf8(text).wstring();
    loadSound(resolveVoiceFile(engineContentFolder(), text));
    return id;
}

void FAudioNodeWav::loadSound(const std::filesystem::path& path) {
    loaded_ = false;
    sound_.reset();
    sampleCount_ = 0;
    start_.setValueClamped(0.0f);
    position_ = 0;
    sound_.load(&files_.loader(), path, true);
    if (!sound_.hasData()) {
        sound_.reset();
        exceptions::raiseIncorrectFormat("The sound file ", pathToUtf8(path), " holds no samples", "", "");
    }
    sampleCount_ = sound_.getSampleCount();
    loaded_ = true;
}

void FAudioNodeWav::processMono(float* samples, std::size_t frames) noexcept {
    render<false>(samples, nullptr, frames);
}

void FAudioNodeWav::processStereo(float* left, float* right, std::size_t frames) noexcept {
    render<true>(left, right, frames);
}

template <bool Stereo>
void FAudioNodeWav::render(float* left, float* right, std::size_t frames) {
    if (!loaded_) {
        return;
    }
    const bool heard = backgroundSoundsEnabled();
    const auto count = static_cast<std::int64_t>(sampleCount_);
    const int channels = sound_.getChannelCount();
    const auto fadeInFrames = sampleRate_ * fadeInSeconds_;
    const auto fadeOutFrames = sampleRate_ * fadeOutSeconds_;
    const float fadeOutStart = static_cast<float>(sampleCount_ / static_cast<std::uint64_t>(channels)) - fadeOutFrames;
    const std::int64_t start = startPosition();
    const float startFrame = static_cast<float>(start / channels);
    const bool fading = fadeInSeconds_ > 0.0f || fadeOutSeconds_ > 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        if (position_ < 0) {
            left[i] = 0.0f;
            if constexpr (Stereo) {
                right[i] = 0.0f;
            }
            continue;
        }
        smoothedGain_ = smoothing_ * smoothedGain_ + (1.0f - smoothing_) * volume_.value;
        float fade = 1.0f;
        if (fading) {
            const float frame = static_cast<float>(position_ / channels);
            if (frame < startFrame + fadeInFrames) {
                fade = fadeInSeconds_ > 0.0f ? curves_.getValue(fadeInCurve_.value, 0.0f, 1.0f, frame - startFrame,
                                                                fadeInFrames, fadeInCoefficient_, fadeInValue_)
                                             : 1.0f;
                fadeInValue_ = fade;
            } else if (frame > fadeOutStart) {
                if (fadeOutSeconds_ > 0.0f) {
                    fade = curves_.getValue(fadeOutCurve_.value, 1.0f, 0.0f, frame - fadeOutStart, fadeOutFrames,
                                            fadeOutCoefficient_, fadeOutValue_);
                    // The linear curve rises whatever the direction asked for.
                    if (fadeOutCurve_.value == 1) {
                        fade = 1.0f - fade;
                    }
                } else {
                    fade = 1.0f;
                }
                fadeOutValue_ = fade;
            }
        }
        // The fade is folded into the smoothing state, so the next frame's smoothing starts from it.
        smoothedGain_ *= fade;
        const float sample = position_ < count ? sound_.getSample(static_cast<std::uint64_t>(position_)) : 0.0f;
        left[i] = clampSample(sample * smoothedGain_);
        if constexpr (Stereo) {
            if (channels == 2) {
                const float second =
                    position_ + 1 < count ? sound_.getSample(static_cast<std::uint64_t>(position_ + 1)) : 0.0f;
                right[i] = clampSample(second * smoothedGain_);
            } else {
                right[i] = left[i];
            }
        }
        position_ += channels;
        if (position_ >= count) {
            if (loop_.value) {
                position_ = start;
                fadeInValue_ = 0.0f;
                fadeOutValue_ = 1.0f;
            } else {
                position_ = -1;
            }
        }
    }
    // Unheard, the file plays on as before: only what it gives is silence.
    if (!heard) {
        std::fill_n(left, frames, 0.0f);
        if constexpr (Stereo) {
            std::fill_n(right, frames, 0.0f);
        }
    }
}

}  // namespace kestrane::core::nodes
