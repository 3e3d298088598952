// The harmonics of a voice's output frame: frequencies at the transposed pitch, levels read from the source
// frame's spectral envelope at a possibly warped frequency, and phases carried over from the source partials
// (for voiced frames as residuals of the fundamental's steady advance).
#include "kestrane/signal/PitchUnits.hpp"
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/signal/TransformerUtilities.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

using Frame = TransformerState::Frame;

// d brought into [-π, π] by one turn.
double wrapDifference(double d) {
    // One turn is enough only while d stays within three half turns of zero, as the difference of
    // two wrapped phases does; 4.0 becomes about -2.28.
    if (d > std::numbers::pi)
        return d - TransformerState::fullTurn;
    if (d < -std::numbers::pi)
        return d + TransformerState::fullTurn;
    return d;
}

// Phases are not covered here, so code that reads them tests that pointer separately.
bool hasPartials(const Frame& frame) {
    return frame.partialCount() > 0 && frame.levels() != nullptr && frame.frequencies() != nullptr;
}

}  // namespace

// Builds the curve once per frame and marks it with the flag, so later changes to the frame's
// levels do not reach it. Positions run from 0 to 1 at Nyquist, which lets shapeHarmonics look
// levels up at output frequencies.
void TransformerState::ensureSpectralEnvelope(Frame& frame) const {
    if ((frame.flags & frameBits::spectralEnvelope) != 0 || !hasPartials(frame))
        return;
    const int count = frame.partialCount();
    auto& curve = frame.ensureEnvelope(frameBits::spectralEnvelope);
    curve.configure(envelope::pointArray, envelope::realValues, envelope::cubic, -20000.0f, 20000.0f, 0.0f, count + 1,
                    true, false);
    curve.reservePointCapacity(envelopePointReserve());
    const float nyquist = sampleRate_ / 2.0f;
    for (int l = 0; l < count; ++l)
        curve.setPoint(l, frame.frequencies()[l] / nyquist, frame.levels()[l]);
    // Entry 0 holds a linear mean, not decibels, so it cannot serve as a curve point. The first
    // harmonic's level less 5 dB takes its place: -20 gives -25.
    if (count >= 2)
        curve.setPoint(0, curve.point(0).x, curve.point(1).y - 5.0f);
    // The extra point holds the last level flat up to Nyquist, so lookups above the top partial
    // still have a value.
    curve.setPoint(count, 1.0, curve.point(count - 1).y);
    frame.flags |= frameBits::spectralEnvelope;
}

// Lifts single partials that drop more than 30 dB below a neighbouring partial, by averaging over
// time. It works in place from low to high, so a repaired level is what the next partial and the
// next frame are compared with. The walk stops at the first frame without partials.
void TransformerState::repairLevelDips(int from) {
    Collection& frames = synthesisFrames();
    if (from < 1)
        return;
    for (int k = from; k < frames.count() && hasPartials(frames.frame(k)); ++k) {
        Frame& frame = frames.frame(k);
        const Frame& before = frames.frame(k - 1);
        const int common = std::min(frame.partialCount(), before.partialCount());
        // A frame whose envelope exists is skipped because that curve was built from the levels as
        // they stand.
        if (!voiced(frame) || (frame.flags & frameBits::spectralEnvelope) != 0 || !voiced(before) || common < 2)
            continue;
        // Entry 0 is the mean, so the lower comparison starts at the second harmonic and the upper
        // one stops inside the partials both frames share.
        for (int l = 1; l < common; ++l) {
            float* levels = frame.levels();
            const bool dip =
                (l >= 2 && levels[l - 1] - 30.0f > levels[l]) || (l <= common - 2 && levels[l + 1] - 30.0f > levels[l]);
            if (!dip)
                continue;
            // The following frame is preferred as third value; near the end, or before an unvoiced
            // frame, the one two back stands in. With neither, two values are averaged.
            const Frame* third = nullptr;
            if (k + 1 < frames.count() && voiced(frames.frame(k + 1)) && frames.frame(k + 1).partialCount() > l) {
                third = &frames.frame(k + 1);
            } else if (k >= 3 && voiced(frames.frame(k - 2)) && frames.frame(k - 2).partialCount() > l) {
                third = &frames.frame(k - 2);
            }
            // With -60 here, -24 before and -21 in the third frame, the level becomes -35.
            levels[l] = third != nullptr ? (levels[l] + before.levels()[l] + third->levels()[l]) * 0.33333334f
                                         : (levels[l] + before.levels()[l]) * 0.5f;
        }
    }
}

// Turns an output harmonic into the number of the source partial nearest its untransposed, warped
// frequency: harmonic 3 at ratio 1.5 without warp gives 4.5, rounded to 5. The number is held
// within the partials of both source frames, then matchSourcePartial settles the final choice
// using the residual.
int TransformerState::chooseSourcePartial(const Frame& source, Frame* next, double weight, double warpRatio,
                                          float ratio, int harmonic, float residual) {
    int target = static_cast<int>(std::floor(warpRatio * ratio * harmonic + 0.5));
    if (target < 2)
        target = 1;
    target = std::min(target, source.partialCount() - 1);
    if (next != nullptr)
        target = std::min(target, next->partialCount() - 1);
    // The frame nearer in time decides. It is needed non-const because a missing smoothed envelope
    // is made for it just below.
    Frame& chooser =
        (weight >= 0.5 && next != nullptr && target < next->partialCount()) ? *next : const_cast<Frame&>(source);
    if (!chooser.hasSmoothedEnvelope())
        smoother_.smoothSource(chooser);
    return smoother_.matchSourcePartial(chooser, target, residual);
}

// Fills one output frame in two passes: the first sets frequencies, levels and provisional partial
// choices; the second repeats the choices once the output's own smoothed envelope exists. Output
// pitch and derivedGainDb must be set beforehand, which ratioForFrame and ratioBeforeFrame do.
void TransformerState::shapeHarmonics(int voice, Frame& source, Frame* next, double weight, float ratio,
                                      Frame& output) {
    VoiceControls& controls = this->controls(voice);
    VoiceTrack& track = this->track(voice);
    Collection& frames = synthesisFrames();
    const int c = track.currentSource;
    const float nyquist = sampleRate_ / 2.0f;
    const bool sourceVoiced = voiced(source);
    const bool outputVoiced = output.pitch != noPitch;
    const bool harmonicSeries = sourceVoiced && outputVoiced;

    // Counts how many steps fit below Nyquist. With Nyquist at 22050 Hz, a pitch of 200 Hz and
    // ratio 1.5, the span is 73.5, giving 74 entries including entry 0. Without a harmonic series
    // the source's own partial spacing is used.
    const double span = harmonicSeries ? nyquist / (ratio * pitchHz(output))
                                       : nyquist / source.frequencies()[1 < source.partialCount() ? 1 : 0];
    // The cap is applied before the conversion to int, since a tiny spacing would give a quotient
    // too large for one.
    const int count = static_cast<int>(std::min(std::floor(span) + 1.0, static_cast<double>(mostHarmonics)));
    if (count < 1 || output.allocatePartials(count, frameBits::partials, true) != 0)
        return;
    float* hz = output.frequencies();
    float* levels = output.levels();
    float* phases = output.phases();

    // Entry 0 is interpolated on its own because the loop below starts at 1.
    const bool blendZero = next != nullptr && weight >= 1e-8 && hasPartials(*next) && sourceVoiced;
    const auto mixed = [&](const float* a, const float* b) {
        return blendZero ? static_cast<float>(a[0] + weight * (b[0] - a[0])) : a[0];
    };
    hz[0] = mixed(source.frequencies(), next != nullptr ? next->frequencies() : nullptr);
    levels[0] = mixed(source.levels(), next != nullptr ? next->levels() : nullptr);
    phases[0] = source.phases() != nullptr ? mixed(source.phases(), next != nullptr ? next->phases() : nullptr) : 0.0f;
    // Entry 0 is the frame's mean, a linear value: the voice's levels scale it (adding decibels to it would
    // put a DC offset on every unvoiced grain while a level ramps).
    levels[0] *= std::pow(10.0f, (controls.levelDb + controls.secondLevelDb) / 20.0f);

    float gain = controls.derivedGainDb;
    // Every third output frame of a voiced source drops by 20 dB, counted by the frames already in
    // the voice's output.
    if (controls.frameAttenuation && sourceVoiced && track.outputFrames->count() % 3 == 0)
        gain -= 20.0f;

    // Both source frames are smoothed ahead of partial matching. At the end of the collection the
    // two indices coincide.
    for (int index : {std::min(c, frames.count() - 1), std::min(c + 1, frames.count() - 1)}) {
        Frame& frame = frames.frame(index);
        if (frame.heldEnvelope(frameBits::spectralEnvelope) != nullptr && !frame.hasSmoothedEnvelope())
            smoother_.smoothSource(frame);
    }

    const auto* sourceCurve = source.heldEnvelope(frameBits::spectralEnvelope);
    const auto* nextCurve = next != nullptr ? next->heldEnvelope(frameBits::spectralEnvelope) : nullptr;
    const float h = pitchHz(output);
    // Stays separate from count: stretching can shorten the series, while the allocated size is
    // still needed to clear phases later.
    int used = count;
    for (int l = 1; l < used; ++l) {
        const bool blend = weight > 0.0 && next != nullptr && l < next->partialCount();
        float f = harmonicSeries && h > 0.0f ? h * ratio * l
                                             : l * source.frequencies()[std::min(1, source.partialCount() - 1)];
        if (harmonicSeries && h > 0.0f && (controls.harmonicStretch != 1.0f || controls.harmonicShift != 0.0f)) {
            // Replaces the factor l by l to the power of the stretch, plus twice the shift. With a
            // 100 Hz fundamental, stretch 1 and shift 0.5, harmonic 4 moves from 400 to 500 Hz.
            f = f * (std::pow(static_cast<float>(l), controls.harmonicStretch) + 2.0f * controls.harmonicShift) /
                static_cast<float>(l);
            // The entry count allowed for unstretched harmonics, so the series is cut at the first
            // one that reaches Nyquist.
            if (f >= nyquist) {
                output.truncatePartials(l);
                used = l;
                break;
            }
        }
        const float x = f / nyquist;
        const float w = controls.frequencyWarp.evaluate(x);
        // The fundamental keeps the source's first-harmonic level instead of reading the curve at
        // its transposed frequency.
        const bool ownLevel = l == 1 && harmonicSeries;
        const auto at = [&](const Frame::Envelope* curve) {
            return ownLevel ? curve->point(std::min(1, curve->pointCount() - 1)).y : curve->evaluate(w);
        };
        float level = sourceCurve != nullptr ? at(sourceCurve) : levels[l];
        if (blend && nextCurve != nullptr && sourceCurve != nullptr)
            level = static_cast<float>((1.0 - weight) * level + weight * at(nextCurve));
        if (harmonicSeries) {
            level += gain;
        } else {
            if (!sourceVoiced && !controls.keepUnvoicedMagnitudes) {
                std::fill_n(levels, count, -200.0f);
                level = -200.0f;
            }
            // Unvoiced frames follow a cut at half strength and ignore a boost: -6 dB lowers them
            // by 3, +6 leaves them alone.
            if (gain < 0.0f)
                level += 0.5f * gain;
        }
        // The equaliser is read at the output position x, not the warped position w, so the warp
        // moves the spectral envelope but not the equaliser.
        level += controls.equaliser.evaluate(x) + controls.levelDb + controls.secondLevelDb;
        // An even-harmonic level of 1 changes nothing, 0.5 takes off 30 dB and 0 takes off 60.
        if (harmonicSeries && l % 2 == 0)
            level -= 60.0f * (1.0f - controls.evenHarmonicLevel);
        levels[l] = level;
        hz[l] = f;

        if (!harmonicSeries) {
            // Noise partials keep their source phase by index; those beyond the source's range
            // repeat its last one, and entry 0 is avoided.
            const int b = std::max(std::min(l, source.partialCount() - 1), 1);
            phases[l] = source.phases() != nullptr ? source.phases()[b] : 0.0f;
        } else {
            const double warpRatio = w > 0.0f ? w / x : 1.0;
            // The output has no smoothed envelope yet, so the lowest float stands for an unknown
            // residual. The phases stored here are replaced by carryPhaseResiduals.
            const int b = chooseSourcePartial(source, next, weight, warpRatio, ratio, l, -FLT_MAX);
            track.sourcePartials[l] = b;
            const bool fromNext =
                weight >= 0.5 && next != nullptr && b < next->partialCount() && next->phases() != nullptr;
            phases[l] = fromNext ? next->phases()[b] : (source.phases() != nullptr ? source.phases()[b] : 0.0f);
        }
    }
    track.outputPartialCount = used;

    // This must follow the level loop, because the residuals below are measured against the
    // finished levels.
    smoother_.smoothOutput(output);
    if (harmonicSeries) {
        const auto* ownCurve = output.hasSmoothedEnvelope() ? output.smoothedEnvelope().get() : nullptr;
        for (int l = 1; l < used; ++l) {
            const float x = hz[l] / nyquist;
            const float w = controls.frequencyWarp.evaluate(x);
            // How far the harmonic stands out from its surroundings: -30 dB over an envelope of
            // -36 gives 6.
            const float residual = ownCurve != nullptr ? levels[l] - ownCurve->evaluate(x) : -FLT_MAX;
            track.sourcePartials[l] =
                chooseSourcePartial(source, next, weight, w > 0.0f ? w * nyquist / hz[l] : 1.0, ratio, l, residual);
        }
        carryPhaseResiduals(voice, count, output);
    } else if (c == track.lastUsed) {
        // The same unvoiced source frame is in use again; keeping its phases would repeat the same
        // noise.
        borrowUnvoicedPhases(voice, output);
    }
    if (controls.whisper)
        whisper(harmonicSeries, output);
}

// Searches the eleven offsets from -5 to 5 for an unvoiced frame other than the last used one. The
// starting offset turns with the output frame count, so successive repeats begin elsewhere: at
// count 20 the order is 4, 5, -5, -4 and so on. If nothing qualifies, the frame at the starting
// offset is used.
void TransformerState::borrowUnvoicedPhases(int voice, Frame& output) {
    const VoiceTrack& track = this->track(voice);
    Collection& frames = synthesisFrames();
    const int last = frames.count() - 1;
    const int start = track.outputFrames->count() % 11 - 5;
    const auto at = [&](int offset) -> Frame& {
        return frames.frame(std::clamp(track.currentSource + offset, 0, last));
    };
    Frame* chosen = &at(start);
    for (int step = 0; step < 11; ++step) {
        const int offset = (start + 5 + step) % 11 - 5;
        Frame& candidate = at(offset);
        if (!voiced(candidate) && &candidate != &frames.frame(std::clamp(track.lastUsed, 0, last))) {
            chosen = &candidate;
            break;
        }
    }
    // Returning here leaves the phases that shapeHarmonics copied from the source.
    if (chosen->phases() == nullptr || chosen->partialCount() < 1)
        return;
    for (int l = 1; l < output.partialCount(); ++l)
        output.phases()[l] = chosen->phases()[std::min(l, chosen->partialCount() - 1)];
}

// Splits the source's phase change between two frames into a steady advance of the fundamental and
// a remainder per harmonic. The remainders go into the output phases, and shapeVoicedFrame later
// adds them to the minimum phase.
void TransformerState::carryPhaseResiduals(int voice, int allocated, Frame& output) {
    const VoiceTrack& track = this->track(voice);
    Collection& frames = synthesisFrames();
    const int n = frames.count();
    const auto clampIndex = [&](int i) { return std::max(std::min(i, n - 1), 0); };
    const int c = track.currentSource;
    Frame& before = frames.frame(clampIndex(c - 1));
    Frame& current = frames.frame(clampIndex(c));
    Frame& after = frames.frame(clampIndex(c + 1));
    // Clears the full allocated length, so harmonics without a usable partner end with a residual
    // of zero.
    std::fill_n(output.phases(), allocated, 0.0f);

    const bool beforeQualifies = voiced(before) && hasPartials(before) && before.phases() != nullptr;
    const bool afterQualifies = voiced(after) && hasPartials(after) && after.phases() != nullptr;
    Frame* partner = nullptr;
    if (beforeQualifies && afterQualifies) {
        // The pair is compared in either order. If the previous call already used these two
        // frames, the following one is taken, so repeating source 5 pairs it with 4, then 6, then
        // 4 again.
        const bool sameAsLast = (rememberedPair_[0] == &before && rememberedPair_[1] == &current) ||
                                (rememberedPair_[0] == &current && rememberedPair_[1] == &before);
        partner = sameAsLast ? &after : &before;
    } else if (beforeQualifies) {
        partner = &before;
    } else if (afterQualifies) {
        partner = &after;
    }
    rememberedPair_ = {partner, &current};
    const bool fromBefore = partner == &before;
    if (current.phases() == nullptr)
        return;

    const int currentCount = current.partialCount();
    if (partner != nullptr) {
        const float stretch = pitchHz(current) / pitchHz(*partner);
        for (int i = 0; i < std::min(currentCount, mostHarmonics); ++i) {
            // Finds the partner's partial at the same frequency: at 220 Hz against 200 Hz, partial
            // 10 maps to 11.
            partialMap_[i] =
                std::min(std::max(static_cast<int>(std::floor(stretch * i + 0.5f)), 1), partner->partialCount() - 1);
        }
    }
    const auto mapped = [&](int s) { return partner != nullptr ? partialMap_[std::clamp(s, 0, currentCount - 1)] : s; };
    const int strongest = std::min(allocated, 10);
    // Harmonics 1 to 9 vote on the advance with weights falling from 0.9 to 0.1.
    const auto weightOf = [](int l) { return (10 - l) * 0.1; };

    double byPhase = 0.0, total = 0.0;
    if (partner != nullptr) {
        for (int l = 1; l < strongest; ++l) {
            const int s = track.sourcePartials[l];
            const int t = mapped(std::min(s, allocated - 1));
            const double delta =
                fromBefore ? current.phases()[s] - partner->phases()[t] : partner->phases()[t] - current.phases()[s];
            // A phase change divided by the partial number is that partial's estimate of the
            // fundamental's advance; 1.0 radian on partial 2 counts as 0.5.
            byPhase += weightOf(l) * wrapDifference(delta) / s;
            total += weightOf(l);
        }
        if (total > 0.0)
            byPhase /= total;
    }
    const float firstHere = current.partialCount() > 1 ? current.frequencies()[1] : 0.0f;
    double byFrequency = 0.0;
    if (fromBefore) {
        // Mean frequency times elapsed time, in radians: 200 and 210 Hz over 0.01 s give 4.1π,
        // which the wrap below brings to 0.1π.
        byFrequency = (before.frequencies()[1] + firstHere) * (current.time - before.time) * std::numbers::pi;
    } else if (after.frequencies() != nullptr && after.partialCount() > 1) {
        byFrequency = (after.frequencies()[1] + firstHere) * (after.time - current.time) * std::numbers::pi;
    } else {
        byFrequency = (after.time - current.time) * firstHere * fullTurn;
    }
    byFrequency = wrapPhase(byFrequency + std::numbers::pi) - std::numbers::pi;

    double advance = byFrequency;
    if (strongest > 1 && partner != nullptr) {
        const auto error = [&](double a) {
            double sum = 0.0;
            for (int l = 1; l < strongest; ++l) {
                const int s = track.sourcePartials[l];
                const int t = std::max(mapped(std::min(partner->partialCount() - 1, s)), 0);
                const double r = fromBefore ? current.phases()[s] - wrapPhase(partner->phases()[t] + a * s)
                                            : partner->phases()[t] - wrapPhase(current.phases()[s] + a * s);
                sum += weightOf(l) * std::fabs(wrapDifference(r));
            }
            return sum;
        };
        // The estimate that leaves the smaller weighted phase error wins, and a tie keeps the one
        // from frequency.
        if (error(byFrequency) > error(byPhase))
            advance = byPhase;
    }
    // Across a pitch jump of this size no steady advance is assumed, and the plain phase
    // difference is kept.
    if (partner != nullptr && std::fabs(partner->pitch - current.pitch) > 300.0f)
        advance = 0.0;

    for (int l = 1; l < output.partialCount(); ++l) {
        const int s = track.sourcePartials[l];
        double phase = 0.0;
        if (partner != nullptr && s >= 1 && s < currentCount && s < partner->partialCount()) {
            const int t = mapped(s);
            // With advance 0.5, partial 3 at phase 2.0 and a partner phase of 0.4, the residual is
            // 2.0 - 1.5 - 0.4 = 0.1.
            phase = fromBefore ? wrapDifference(wrapPhase(current.phases()[s] - advance * s) - partner->phases()[t])
                               : wrapDifference(partner->phases()[t] - wrapPhase(advance * s + current.phases()[s]));
        }
        // Two adjacent harmonics drew on one source partial. The offset lies far outside a wrapped
        // residual, so shapeVoicedFrame can recognise it, remove it and add noise.
        if (l > 1 && s == track.sourcePartials[l - 1])
            phase += 100.0;
        output.phases()[l] = static_cast<float>(phase);
    }
    if (c == track.lastUsed)
        output.further[0] = repeatedSourceMarker;
}

void TransformerState::whisper(bool harmonicSeries, Frame& output) {
    const int count = output.partialCount();
    float* hz = output.frequencies();
    float* levels = output.levels();
    // Random phases break up the periodic pulse of a voiced frame.
    if (harmonicSeries) {
        for (int l = 1; l < count; ++l)
            output.phases()[l] = static_cast<float>(uniform() * fullTurn);
    }
    // Both cuts add up and both loops stop at the first partial above their limit, which relies on
    // ascending frequencies. At 500 Hz the total is 30 + 36 = 66 dB.
    for (int l = 0; l < count && hz[l] <= 2000.0f; ++l)
        levels[l] -= 0.02f * (2000.0f - hz[l]);
    for (int l = 0; l < count && hz[l] <= 5000.0f; ++l)
        levels[l] -= 0.008f * (5000.0f - hz[l]);
    if (!harmonicSeries)
        return;
    for (int l = 0; l < count; ++l) {
        levels[l] += 12.0f;
        const float z = (uniform() - 0.5f) * 2.0f;
        // Squaring with the sign kept favours small changes within ±8 dB: z of 0.5 gives +2, -0.5
        // gives -2.
        levels[l] += z > 0.0f ? 8.0f * z * z : -8.0f * z * z;
    }
    // The decibel changes above also touched the linear mean, so it is set to zero.
    levels[0] = 0.0f;
}

}  // namespace kestrane::signal
