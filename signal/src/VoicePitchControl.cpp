// How far a voice transposes each output frame: its pitch ratio, pitch lock, vibrato and tremolo, the
// output frame's pitch between two source frames, low-pitch clamps, scale snapping and harmony voices.
#include "kestrane/signal/PitchUnits.hpp"
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/signal/TransformerUtilities.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

using Frame = TransformerState::Frame;
constexpr float pitchBreak = 600.0f;
constexpr float lowPitchMargin = 1.1f;

float cents(float hz) { return hzToCents<TransRTTraits>(hz); }

// The white keys of the piano, -5700 .. 5000 cents relative to 440 Hz.
const std::array<float, 63>& whiteKeys() {
    static const auto keys = [] {
        // Nine octaves of the 2-2-1-2-2-2-1 semitone pattern, built once on first use.
        std::array<float, 63> built{};
        constexpr std::array<int, 7> steps{200, 200, 100, 200, 200, 200, 100};
        float value = -5700.0f;
        for (std::size_t i = 0; i < built.size(); ++i) {
            built[i] = value;
            value += static_cast<float>(steps[i % 7]);
        }
        return built;
    }();
    return keys;
}

// The pitch (cents) the scale selector snaps c0 to.
double snapTarget(float c0, float selector, const std::array<std::int32_t, 7>& degrees) {
    // Selector 1 means the nearest semitone, larger values the white-key pattern moved up by
    // selector - 1 semitones, and negative values the voice's own degrees.
    if (selector > 0.0f) {
        const int shift = static_cast<int>(selector - 1.0f);
        if (shift == 0) {
            // Truncation goes towards zero, so which candidate is right depends on the sign: 130
            // takes 100 from above, -130 takes -100 from below.
            const double below = 100.0 * std::trunc((c0 - 50.0) * 0.01), above = 100.0 * std::trunc(c0 * 0.01 + 0.5);
            return std::fabs(c0 - below) < std::fabs(c0 - above) ? below : above;
        }
        const auto& keys = whiteKeys();
        for (std::size_t i = 1; i < keys.size(); ++i) {
            const double low = 100.0 * shift + keys[i - 1], high = 100.0 * shift + keys[i];
            // With selector 3 and c0 at 350, the neighbours are 200 and 400, so 400 wins. The
            // strict bounds let a pitch exactly on a key fall through unchanged.
            if (low < c0 && c0 < high)
                return c0 - low < high - c0 ? low : high;
        }
        return c0;
    }
    if (selector == 0.0f)
        return 100.0 * std::round(static_cast<float>(c0 / 100.0f));
    return snapToScale(c0, degrees, static_cast<int>(-selector));
}

}  // namespace

// Advances the voice's smoothing, vibrato phase and random sequence, so an extra call for the same
// frame changes what follows.
float TransformerState::ratioBeforeFrame(int voice, const Frame& source) {
    VoiceControls& controls = this->controls(voice);
    VoiceTrack& track = this->track(voice);
    const bool sourceVoiced = voiced(source);
    const float f = pitchHz(source);
    float ratio = controls.pitchRatio;
    // Cancels the source pitch in favour of the target: 200 Hz with a target of 220 multiplies by
    // 1.1. An unvoiced frame has f = 0 and must not get here.
    if (controls.pitchLock && sourceVoiced)
        ratio *= track.targetPitchHz / f;
    // Doubling the pitch gives +6 dB, halving -6. Setting it afresh keeps the tremolo added below
    // from building up.
    controls.derivedGainDb = static_cast<float>(std::log(controls.pitchRatio) * 8.656170245334346);
    if (controls.pitchSmoothing != 0.0f) {
        if (sourceVoiced) {
            double& smoothed = track.smoothedPitch;
            if (smoothed == 0.0) {
                smoothed = f;
            } else if (std::fabs(f - smoothed) >= 5.0) {
                smoothed = 0.0;
                track.smoothingCount = 0;
            } else {
                smoothed = (f + smoothed) / 2.0;
            }
            ++track.smoothingCount;
        } else {
            track.smoothedPitch = 0.0;
            track.smoothingCount = 0;
        }
    }
    // With smoothing on, vibrato waits until more than 75 steady frames have passed.
    if (sourceVoiced && controls.vibratoRate > 0.0f && (controls.pitchSmoothing == 0.0f || track.smoothingCount > 75)) {
        float rate = controls.vibratoRate * 7.5f;
        rate += std::min(0.5f * rate, 2.0f) * (uniform() - 0.5f);
        // The phase moves by one output period: 5 Hz vibrato on a 200 Hz output advances 0.025 of
        // a turn.
        track.vibratoPhase =
            static_cast<float>(wrapPhase(track.vibratoPhase + rate * 2.0 * std::numbers::pi / (f * ratio)));
        const float swing = std::cos(track.vibratoPhase);
        if (controls.vibratoDepth * 750.0f > 0.0f) {
            // Full depth and full swing give 750 cents.
            ratio *= std::pow(2.0f, swing * controls.vibratoDepth * 750.0f * 0.00083333335f) * 0.99999994f;
        }
        controls.derivedGainDb += swing * controls.tremoloDepth * 4.0f;
    }
    return ratio;
}

float TransformerState::ratioForFrame(int voice, const Frame& source, const Frame* next, double weight, float ratio,
                                      Frame& output) {
    VoiceControls& controls = this->controls(voice);
    VoiceTrack& track = this->track(voice);
    const bool sourceVoiced = voiced(source);
    const bool blend = next != nullptr && weight > 0.0 && sourceVoiced;
    const auto between = [&](float from, float to) {
        const float d = to - from;
        // Small differences are interpolated, 0 to 200 at weight 0.25 giving 50. Across 600 or
        // more the nearer side is taken, which avoids gliding through pitches neither frame has.
        return std::fabs(d) >= pitchBreak ? (weight >= 0.5 ? to : from) : static_cast<float>(from + weight * d);
    };

    output.pitch = blend ? between(source.pitch, next->pitch) : source.pitch;
    output.flags |= frameBits::pitchInCents | frameBits::pitch | frameBits::descriptor;
    output.allocate(frameBits::descriptor, 0, false);
    FrameDescriptor& descriptor = *output.descriptor();
    descriptor = FrameDescriptor{};
    const float sourceTarget = source.descriptor() != nullptr ? source.descriptor()->targetPitchCents : noPitch;
    const float nextTarget =
        next != nullptr && next->descriptor() != nullptr ? next->descriptor()->targetPitchCents : noPitch;
    descriptor.targetPitchCents = blend ? between(sourceTarget, nextTarget) : sourceTarget;

    // This is 1.1 times the lowest pitch in cents relative to 440 Hz: a lowest pitch of 50 gives
    // 55 Hz, or -3600.
    const auto floor = static_cast<float>(1731.2340490668694 * std::log(0.0025 * lowestPitch_));
    if (output.pitch != noPitch && output.pitch < floor)
        output.pitch = floor;
    if (descriptor.targetPitchCents != noPitch && descriptor.targetPitchCents < floor)
        descriptor.targetPitchCents = floor;

    const bool outputVoiced = output.pitch != noPitch;
    if (controls.scaleSnap > 0.0f && sourceVoiced && outputVoiced) {
        const float heard = pitchHz(output) * ratio;
        const double target = snapTarget(cents(heard), controls.scaleSelector, controls.scaleDegrees);
        // Limits the correction to a fifth either way, so a distant note is not fully reached.
        ratio *= std::clamp(centsToHz(static_cast<float>(target)) / heard, 0.8f, 1.2f);
    }

    VoiceControls& first = this->controls(0);
    if (controls.harmonyMode > 0) {
        if (voice == 0) {
            // Voice 0 hands its ratio to the harmony voices, so it has to run before them for the
            // ratio to apply to the same frame.
            for (int v = 1; v <= 2 && v < voiceCount(); ++v)
                this->controls(v).pitchRatio = ratio;
        } else if (sourceVoiced && outputVoiced) {
            const float heard = pitchHz(output) * ratio;
            // A running mean in hertz, kept in the same fields as ratioBeforeFrame's smoothing. A
            // jump of 50 cents or more restarts it.
            double& mean = track.smoothedPitch;
            float reference = heard;
            if (mean != 0.0 && std::fabs(cents(heard) - cents(static_cast<float>(mean))) >= 50.0f) {
                mean = 0.0;
                track.smoothingCount = 1;
            } else {
                mean = mean == 0.0 ? heard : (mean * track.smoothingCount + heard) / (track.smoothingCount + 1);
                ++track.smoothingCount;
                reference = mean > 0.0 ? static_cast<float>(mean) : heard;
            }
            const double a = cents(reference);
            const auto snap = [&](double c) { return snapToScale(c, controls.scaleDegrees, controls.harmonyMode); };
            double target = 0.0;
            // Adds the scale's own interval and keeps the singer's detuning. With degrees 0, 2, 4,
            // 5, 7, 9, 11, an input of 10 gives 410, while 190 gives 490.
            if (voice == 1)
                target = a + snap(a + 400.0) - snap(a);
            if (voice == 2)
                target = a + snap(a + 700.0) - snap(a) - 1200.0;
            ratio *= std::clamp(centsToHz(static_cast<float>(target)) / heard, 0.25f, 4.0f);
        } else {
            track.smoothedPitch = 0.0;
            track.smoothingCount = 0;
        }
    }
    if (controls.harmonyMode < 1 && !controls.harmonyFade) {
        first.fadeCounter = 0;
    } else {
        const int counter = first.fadeCounter;
        if (voice > 0) {
            // The cut starts at 80 dB, is 20 dB at count 50 and ends by 100. Each voice's call
            // steps the shared counter, so more voices shorten the fade.
            const float fade = (controls.harmonyMode >= 1 ? 0.5f : 0.0f) +
                               (counter <= 99 ? static_cast<float>((100 - counter) * (100 - counter)) * 0.008f : 0.0f);
            controls.levelDb = first.levelDb - fade;
            controls.secondLevelDb = first.secondLevelDb - fade;
        }
        first.fadeCounter = std::min(counter + 1, 100);
    }

    float g = std::clamp(ratio, 0.1f, 10.0f);
    if (sourceVoiced) {
        const float lowest = lowPitchMargin * lowestPitch_;
        const float heard = outputVoiced ? pitchHz(output) : 0.0f;
        // Holds the output at 1.1 times the lowest pitch: with a lowest of 50, 100 Hz at ratio 0.4
        // is raised to 0.55.
        if (outputVoiced && heard * g < lowest)
            g = lowest / heard;
        // The tolerance absorbs rounding from the clamp above. This applies when the source is
        // voiced but the chosen output pitch is not, so the target pitch sets the ratio.
        if (descriptor.targetPitchCents != noPitch && g * heard / lowest < 0.99999f)
            g = lowest / centsToHz(descriptor.targetPitchCents);
    }
    return g;
}

}  // namespace kestrane::signal
