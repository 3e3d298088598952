/*
 * Computes one oscillator sample per update and fades between old and new settings. Changes to
 * amplitude, frequency, phase and waveform become requests, of which one is active while later
 * ones wait in queued_. tick moves the time on and sets how much gain_ falls per update, and
 * update mixes the old and the new sound by that gain. Once the gain is below 0, endTransition
 * stores the new value and starts the next waiting request.
 */
#include "kestrane/parameters/VAudioParamOscillator.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrane::core::parameters {

namespace {

constexpr int waveAmplitudeId = 2;
constexpr int waveFrequencyId = 3;
constexpr int phaseId = 4;
constexpr int waveformId = 5;
constexpr int crossfadeId = 6;
constexpr int rectificationId = 7;
constexpr int waveSeedId = 8;

constexpr int sine = static_cast<int>(dsp::Waveform::Sine);
constexpr double wrapTime = 1e36;
constexpr float lowestFrequency = 0.01f;
constexpr float fullTurn = 6.2831855f;
constexpr float pi = std::numbers::pi_v<float>;

enum Rectification : std::int32_t { Keep = 0, DropNegative = 1, FoldNegative = 2 };

// Amplitude, frequency, phase and waveform changes wait for a crossfade, so the node applies them.
constexpr Setting oscillatorSettings[] = {
    freeNumberSetting(attributes::amplitude, waveAmplitudeId, 0.1f).appliedByNode(),
    numberSetting(attributes::frequency, waveFrequencyId, lowestFrequency, 22000.0f, 440.0f)
        .appliedByNode()
        .withFlags(settingflags::frequency),
    freeNumberSetting(attributes::phase, phaseId, 0.0f).appliedByNode(),
    numberSetting(attributes::crossfade, crossfadeId, 0.0f, 200.0f, 0.0f),
    wholeNumberSetting(attributes::rectify, rectificationId, Keep, FoldNegative, Keep),
    wholeNumberSetting(attributes::waveform, waveformId, 0, 6, sine),
    wholeNumberSetting(attributes::seed, waveSeedId, -99999, 99999, 9999),
};

// The number at the start of a text; 0 when it begins with none.
float leadingNumber(std::string_view text) {
    double number = 0.0;
    // from_chars accepts no leading space or plus sign: "3 saw" gives 3, but " 3" gives 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} ? static_cast<float>(number) : 0.0f;
}

}  // namespace

VAudioParamOscillator::VAudioParamOscillator(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameAndValue),
      amplitude_(oscillatorSettings[0]),
      frequency_(oscillatorSettings[1]),
      phase_(oscillatorSettings[2]),
      crossfade_(oscillatorSettings[3]),
      rectification_(oscillatorSettings[4]),
      waveform_(oscillatorSettings[5]),
      seed_(oscillatorSettings[6]),
      framePeriod_(1.0 / sampleRate_),
      currentWaveform_(sine) {
    registerSettings(oscillatorSettings,
                     {&amplitude_, &frequency_, &phase_, &crossfade_, &rectification_, &waveform_, &seed_});
}

std::string_view VAudioParamOscillator::getTypeName() const { return "VAudioParameterOscillator"; }

std::string_view VAudioParamOscillator::getVersion() const { return "2.0.1"; }

int VAudioParamOscillator::setParameter(int id, float value) {
    switch (id) {
        case waveAmplitudeId: request(Amplitude, value); break;
        case waveFrequencyId:
            // NaN has its own test because it fails every comparison and would slip past the lower
            // limit. At 48000 Hz the upper limit is 24000 - 200 = 23800.
            request(Frequency, std::isnan(value) || value < lowestFrequency
                                   ? lowestFrequency
                                   : std::min(value, sampleRate_ * 0.5f - 200.0f));
            break;
        case phaseId: request(Phase, std::isnan(value) || value < 0.0f ? 0.0f : std::min(value, fullTurn)); break;
        default: {
            // The base stores the number first, and the branches below read it back from the
            // setting instead of using the raw argument.
            const int handled = FAudioParam::setParameter(id, value);
            if (handled == waveformId) {
                // waveform_ already holds the new choice, while currentWaveform_ keeps the one
                // being played until the fade ends.
                request(Waveform, static_cast<float>(waveform_.value));
            } else if (handled == rectificationId) {
                currentRectification_ = rectification_.value;
            } else if (handled == waveSeedId) {
                source_.reseed(static_cast<std::uint32_t>(seed_.value));
            }
            return handled;
        }
    }
    markChanged();
    return id;
}

int VAudioParamOscillator::setParameterString(int id, std::string_view text) {
    return id == waveformId ? setParameter(id, leadingNumber(text)) : -1;
}

void VAudioParamOscillator::request(Kind kind, float value) {
    if (active_) {
        // One slot per kind: a newer value replaces the waiting one, so a quick run of changes
        // ends at its last value without fading through each.
        queued_[kind] = value;
        return;
    }
    active_ = true;
    pending_ = kind;
    pendingValues_[kind] = value;
    // -1 marks the slot as empty.
    queued_[kind] = -1.0f;
    gain_ = 1.0f;
}

void VAudioParamOscillator::tick(std::uint32_t frames) {
    const double elapsed = frames * framePeriod_;
    time_ = time_ + elapsed >= wrapTime ? elapsed : time_ + elapsed;
    if (crossfade_.value > 0.0f) {
        // Milliseconds to frames, rounded: 10 ms at 48000 Hz are 480 frames, so blocks of 48 lower
        // the gain by 0.1 each. A fade that rounds to 0 frames gets an infinite step and ends in
        // its first update.
        const auto steps = static_cast<std::int64_t>(crossfade_.value * sampleRate_ * 0.001f + 0.5f);
        gainStep_ = steps == 0 ? std::numeric_limits<float>::infinity() : static_cast<float>(frames) / steps;
    } else {
        // Larger than the full gain of 1, so that without a crossfade the transition ends in the
        // update that begins it.
        gainStep_ = 2.0f;
    }
    markChanged();
}

float VAudioParamOscillator::sample(float amplitude, float frequency, float phase, int waveform, double time) {
    return source_.waveSample(amplitude, frequency, phase, waveform, time);
}

// Gives the sample with the pending value in place of the current one. For a frequency change on a
// sine it does more: it rewrites phase_ and gain_, so it may run only once for that change.
float VAudioParamOscillator::pendingSample(float current, bool rising) {
    const float amplitude = amplitude_.value;
    const float frequency = frequency_.value;
    switch (pending_) {
        case Amplitude: return sample(pendingValues_[Amplitude], frequency, phase_.value, currentWaveform_, time_);
        case Phase: return sample(amplitude, frequency, pendingValues_[Phase], currentWaveform_, time_);
        case Waveform:
            return sample(amplitude, frequency, phase_.value, static_cast<int>(pendingValues_[Waveform]), time_);
        case Frequency: break;
        case None: return current;
    }
    const float newFrequency = pendingValues_[Frequency];
    if (currentWaveform_ != sine) {
        return sample(amplitude, newFrequency, phase_.value, currentWaveform_, time_);
    }
    // Continue the sine at the angle it has reached, on the slope it is on.
    const auto time = static_cast<float>(time_);
    // Makes the new frequency meet the old angle at this moment. From 2 to 3 Hz at 0.25 s the old
    // term is pi and the new one 1.5 pi, so the phase drops by 0.5 pi.
    phase_.setValueClamped(phase_.value + time * 2.0f * pi * frequency - time * 2.0f * pi * newFrequency);
    // With no gain left, the next positive step takes it below 0 and the transition ends in this
    // same update. A second pass would shift the phase again.
    gain_ = 0.0f;
    const float slope = std::cos(2.0f * pi * newFrequency * time + phase_.value);
    // A sine passes each height once rising and once falling, so a slope in the wrong direction is
    // turned by half a turn.
    if (rising && !(slope >= 0.0f)) {
        phase_.setValueClamped(phase_.value + pi);
    } else if (!rising && slope > 0.0f) {
        phase_.setValueClamped(phase_.value - pi);
    }
    float next = sample(amplitude, newFrequency, phase_.value, sine, time_);
    // Opposite signs this far apart mean the wave is still half a turn off. With amplitude 1,
    // going from 0.6 to -0.6 is a jump of 1.2, and another half turn brings it back to 0.6.
    if (next != 0.0f && current != 0.0f && (next > 0.0f) != (current > 0.0f) && std::fabs(next - current) > amplitude) {
        phase_.setValueClamped(phase_.value + pi);
        next = sample(amplitude, newFrequency, phase_.value, sine, time_);
    }
    return next;
}

void VAudioParamOscillator::endTransition() {
    // Must be cleared before the setParameter call below, or the queued change would be put back
    // in the queue instead of starting.
    active_ = false;
    if (pending_ == Waveform) {
        currentWaveform_ = static_cast<int>(pendingValues_[Waveform]);
    } else if (pending_ != None) {
        // In the order of Kind, as is idByKind below; a change to that enum must be repeated in
        // both.
        VariableFloat* const byKind[] = {&amplitude_, &frequency_, &phase_};
        byKind[pending_]->setValueClamped(pendingValues_[pending_]);
    }
    pending_ = None;
    constexpr int idByKind[] = {waveAmplitudeId, waveFrequencyId, phaseId, waveformId};
    for (int kind = Amplitude; kind <= Waveform; ++kind) {
        if (queued_[kind] >= 0.0f) {
            const float value = queued_[kind];
            queued_[kind] = -1.0f;
            setParameter(idByKind[kind], value);
            // Only one change starts here; the others wait for the end of that one.
            return;
        }
    }
}

void VAudioParamOscillator::update() {
    const float current = sample(amplitude_.value, frequency_.value, phase_.value, currentWaveform_, time_);
    // One frame ahead, to learn whether the wave is rising, which the sine's frequency change
    // needs.
    const float ahead =
        sample(amplitude_.value, frequency_.value, phase_.value, currentWaveform_, time_ + framePeriod_);
    output_ = current;
    if (active_) {
        const bool sineFrequencyChange = pending_ == Frequency && currentWaveform_ == sine;
        // Read before pendingSample, which may set gain_ to 0.
        const float gain = gain_;
        const float next = pendingSample(current, ahead > current);
        if (sineFrequencyChange) {
            output_ = next;
            gain_ -= gainStep_;
        } else {
            // At a gain of 0.75 the result is three quarters old and one quarter new.
            output_ = gain * current + (1.0f - gain) * next;
            gain_ = gain - gainStep_;
        }
    }
    // Applied to the mixed output, so fades are rectified too. The negated test also turns NaN
    // into 0 here.
    if (currentRectification_ == DropNegative && !(output_ >= 0.0f)) {
        output_ = 0.0f;
    } else if (currentRectification_ == FoldNegative && !(output_ >= 0.0f)) {
        output_ = -output_;
    }
    // Comes after the output is formed, so the stored values are first used in the next update.
    if (active_ && gain_ < 0.0f) {
        endTransition();
    }
    propagate();
}

}  // namespace kestrane::core::parameters
