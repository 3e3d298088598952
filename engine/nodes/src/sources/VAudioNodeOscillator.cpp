/*
 * Computes one waveform value per frame at a running time and crossfades from the old wave to the
 * new one when amplitude, frequency, phase or waveform changes. setParameter hands such a change
 * to requestChange, which starts a crossfade or, while one is running, leaves the value in
 * queued_. processMono renders current_, lets crossfadeSample mix in the changed wave and calls
 * finishCrossfade once gain_ falls below zero. That call moves the new value into current_ and
 * starts the next queued change, so one kind of change is in progress at a time.
 */
#include "kestrane/nodes/sources/VAudioNodeOscillator.hpp"

#include "kestrane/core/StringToFloat.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr int sineWaveform = static_cast<int>(dsp::Waveform::Sine);

}  // namespace

// The constructor binds its members to these entries by index, so the order here, in the
// initializer list and in registerSettings must stay the same. Rectification is the one entry not
// marked appliedByNode, and setParameter below has no case for it.
constexpr Setting VAudioNodeOscillator::settings[] = {
    numberSetting(names::amplitude, amplitudeId, 0.0f, 1.0f, 0.1f).appliedByNode(),
    numberSetting(names::frequency, frequencyId, 1.0f, 20000.0f, 440.0f, "Hz").appliedByNode(),
    numberSetting(names::phase, phaseId, 0.0f, 2.0f * pi, 0.0f).appliedByNode(),
    wholeNumberSetting(names::waveform, waveformId, 0, 6, 2).appliedByNode(),
    numberSetting(names::crossfadeTime, crossfadeTimeId, 0.0f, 200.0f, 0.0f, "ms").appliedByNode(),
    wholeNumberSetting(names::rectification, rectificationId, 0, 2, 0),
    wholeNumberSetting(names::seed, seedId, -99999, 99999, 9999).appliedByNode(),
};

VAudioNodeOscillator::VAudioNodeOscillator() : VAudioNodeOscillator(NodeConstructorContext{}) {}

// current_ is filled from the settings members and next_ from current_, so the class must declare
// them in that order.
VAudioNodeOscillator::VAudioNodeOscillator(const NodeConstructorContext& context)
    : FAudioNode(context),
      amplitude_(settings[0]),
      frequency_(settings[1]),
      phase_(settings[2]),
      waveform_(settings[3]),
      crossfadeTime_(settings[4]),
      rectification_(settings[5]),
      seed_(settings[6]),
      current_{amplitude_.value, frequency_.value, phase_.value, waveform_.value},
      next_(current_),
      timeStep_(1.0 / sampleRate_) {
    registerSettings(settings,
                     {&amplitude_, &frequency_, &phase_, &waveform_, &crossfadeTime_, &rectification_, &seed_});
}

std::string_view VAudioNodeOscillator::getTypeName() const { return "VAudioNodeOscillator"; }

std::string_view VAudioNodeOscillator::getVersion() const { return "2.0.1"; }

bool VAudioNodeOscillator::isRandom() const { return true; }

float VAudioNodeOscillator::sampleOf(const Shape& shape, double time) {
    return source_.waveSample(shape.amplitude, shape.frequency, shape.phase, shape.waveform, time);
}

void VAudioNodeOscillator::processMono(float* samples, std::size_t frames) noexcept {
    // crossfadeSample narrows time_ to float, so the clock restarts at zero before a block could
    // carry it past the largest float.
    if (time_ + static_cast<double>(frames) / sampleRate_ >= std::numeric_limits<float>::max()) {
        time_ = 0.0;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const float now = sampleOf(current_, time_);
        // Looks one frame ahead for the direction of the wave, which the sine branch of
        // crossfadeSample needs; a flat step counts as falling.
        const bool rising = sampleOf(current_, time_ + timeStep_) > now;
        float output = crossfading_ ? crossfadeSample(now, rising) : clampSample(now);
        // Works on the mixed and clamped value: -0.3 becomes 0 in mode 1 and 0.3 in mode 2.
        if (rectification_.value == 1 && output < 0.0f) {
            output = 0.0f;
        } else if (rectification_.value == 2) {
            output = std::abs(output);
        }
        samples[i] = output;
        // With a gainStep_ of 0.25 the samples use gains 1, 0.75, 0.5, 0.25 and 0, and the change
        // is completed after the fifth.
        if (crossfading_ && gain_ < 0.0f) {
            finishCrossfade();
        }
        time_ += timeStep_;
    }
}

// gain_ is the share of the old wave and starts at 1. The target differs from current_ in the one
// pending property, except that a sine's new frequency also needs a new phase.
float VAudioNodeOscillator::crossfadeSample(float current, bool rising) {
    Shape target = current_;
    if (pending_[AmplitudeKind]) {
        target.amplitude = next_.amplitude;
    } else if (pending_[FrequencyKind] && current_.waveform == sineWaveform) {
        // Continue the sine's argument at the new frequency: no crossfade, the wave goes on from here.
        const float time = static_cast<float>(time_);
        const float argument = current_.phase + time * (2.0f * pi * current_.frequency);
        // Picks the phase that keeps the argument unchanged. At 1 second, going from 1 Hz to 2 Hz
        // with phase 0, the argument is 2 pi and the new phase 2 pi - 4 pi = -2 pi; adding the new
        // 4 pi gives 2 pi again.
        current_.phase = argument - time * (next_.frequency * 2.0f * pi);
        // The step subtracted below turns this negative, so processMono completes the change right
        // after this sample and the new frequency joins the phase already stored in current_.
        gain_ = 0.0f;
        // A sine rises where the cosine of its argument is positive. When the cosine contradicts
        // the direction found in processMono, half a turn reverses the slope.
        if (rising && std::cos(argument) < 0.0f) {
            current_.phase += pi;
        } else if (!rising && std::cos(argument) > 0.0f) {
            current_.phase -= pi;
        }
        target.frequency = next_.frequency;
        target.phase = current_.phase;
        float sample = sampleOf(target, time_);
        // Catches a sign flip: at amplitude 0.1, going from 0.08 to -0.07 is a jump of 0.15, so
        // another half turn brings the sample back to about 0.07.
        if (sample != 0.0f && current != 0.0f && (sample < 0.0f) != (current < 0.0f) &&
            std::abs(sample - current) > current_.amplitude) {
            current_.phase += pi;
            target.phase = current_.phase;
            sample = sampleOf(target, time_);
        }
        gain_ -= gainStep_;
        return clampSample(sample);
    } else if (pending_[FrequencyKind]) {
        target.frequency = next_.frequency;
    } else if (pending_[PhaseKind]) {
        target.phase = next_.phase;
    } else if (pending_[WaveformKind]) {
        target.waveform = next_.waveform;
    }
    const float sample = sampleOf(target, time_);
    const float blended = clampSample(sample * (1.0f - gain_) + current * gain_);
    gain_ -= gainStep_;
    return blended;
}

void VAudioNodeOscillator::finishCrossfade() {
    crossfading_ = false;
    if (pending_[AmplitudeKind]) {
        current_.amplitude = next_.amplitude;
        pending_[AmplitudeKind] = false;
    } else if (pending_[FrequencyKind]) {
        current_.frequency = next_.frequency;
        pending_[FrequencyKind] = false;
    } else if (pending_[PhaseKind]) {
        current_.phase = next_.phase;
        pending_[PhaseKind] = false;
    }
    if (pending_[WaveformKind]) {
        current_.waveform = next_.waveform;
        pending_[WaveformKind] = false;
    }
    static constexpr int queuedIds[KindCount] = {amplitudeId, frequencyId, phaseId, waveformId};
    // Starts a single waiting change, the lowest kind first, because it opens a new crossfade and
    // a second one would only be queued again. Negative means nothing is waiting, which cannot
    // clash with a value since the four ranges begin at 0 or 1.
    for (int kind = 0; kind < KindCount; ++kind) {
        if (queued_[kind] >= 0.0f) {
            setParameter(queuedIds[kind], queued_[kind]);
            return;
        }
    }
}

void VAudioNodeOscillator::requestChange(Kind kind, float value) {
    if (crossfading_) {
        // The latest value wins: 500 Hz and then 600 Hz sent during an amplitude change leave only
        // 600 Hz.
        queued_[kind] = value;
        return;
    }
    switch (kind) {
        case AmplitudeKind: next_.amplitude = value; break;
        case FrequencyKind: next_.frequency = value; break;
        case PhaseKind: next_.phase = value; break;
        default: next_.waveform = static_cast<int>(value); break;
    }
    pending_[kind] = true;
    crossfading_ = true;
    // Empties the slot the value may have come from; otherwise finishCrossfade would start the
    // same change again and again.
    queued_[kind] = -1.0f;
    gain_ = 1.0f;
}

int VAudioNodeOscillator::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case amplitudeId: requestChange(AmplitudeKind, amplitude_.setValueClamped(value)); return id;
        case frequencyId: requestChange(FrequencyKind, frequency_.setValueClamped(value)); return id;
        case phaseId: requestChange(PhaseKind, phase_.setValueClamped(value)); return id;
        case waveformId: requestChange(WaveformKind, static_cast<float>(waveform_.setValueClamped(value))); return id;
        case crossfadeTimeId: gainStep_ = crossfadeStep(crossfadeTime_.setValueClamped(value), sampleRate_); return id;
        case seedId: {
            const float seed = static_cast<float>(seed_.setValueClamped(value));
            // Converting a negative float straight to an unsigned type is undefined, so the seed
            // goes through a signed integer and wraps: -1 becomes 4294967295.
            source_.reseed(static_cast<std::uint32_t>(static_cast<std::int64_t>(seed)));
            return id;
        }
        default: return -1;
    }
}

int VAudioNodeOscillator::setParameterString(int id, std::string_view text) {
    if (id != waveformId) {
        return -1;
    }
    float number = 0.0f;
    try {
        number = stringToFloat(text);
    } catch (const std::runtime_error&) {
        // Not a number: the first waveform, as for any value below the range.
    }
    return setParameter(waveformId, number);
}

}  // namespace kestrane::core::nodes
