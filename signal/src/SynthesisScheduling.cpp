// The second stage of the frame preparation: synthesis frames placed one pitch period apart on the pitch
// marks of voiced input (where the fundamental has the frame's pulse phase) and one hop apart elsewhere,
// with fixed rules around voicing onsets and offsets, pitch jumps and isolated voiced frames.
#include "kestrane/signal/PitchUnits.hpp"
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/signal/TransformerUtilities.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

using Frame = TransformerState::Frame;
constexpr double turn = 2.0 * std::numbers::pi;
constexpr float pitchBreakCents = 600.0f;
// A pass places at least one period (above 1/1100 s) of a frame's hop (5.8 ms); far more means a pitch the
// analysis cannot give, and the frame is left rather than looped over.
constexpr int mostPassesPerFrame = 64;
constexpr std::uint64_t synthesisFlags = frameBits::pitchInCents | frameBits::pitch | frameBits::descriptor;

bool voicedCents(float cents) { return cents != noPitch; }
// Cents count from 440 Hz, so 1200 gives 880 Hz.
float hzOf(float cents) { return cents == noPitch ? 0.0f : std::pow(2.0f, cents * 0.00083333335f) * 440.0f; }
float centsOf(float hz) { return hzToCents<TransRTTraits>(hz); }
// In input frames entry 0 is the fundamental, unlike the synthesis frames, where
// analyseSynthesisFrames puts the offset there.
bool hasFirstHarmonic(const Frame& frame) {
    return frame.partialCount() >= 1 && frame.frequencies() != nullptr && frame.frequencies()[0] > 0.0f &&
           frame.phases() != nullptr;
}

// b - a brought into (-π, π].
double phaseStep(double b, double a) {
    // A single turn is added or taken away, so the inputs must already lie within about a turn of
    // each other: b = 6.0 and a = 0.2 give -0.48, not 5.8.
    if (b > a + std::numbers::pi)
        return b - turn - a;
    if (b >= a - std::numbers::pi)
        return b - a;
    return b + turn - a;
}

float targetOf(const Frame& frame) {
    return frame.descriptor() != nullptr ? frame.descriptor()->targetPitchCents : noPitch;
}

}  // namespace

// Walks the input from where the last call stopped and places output frames until they pass each
// input frame. The position kept between calls counts samples, while frame times are in seconds.
// Frames already in the output can still be moved or lose their pitch here, which is why
// analyseSynthesisFrames stays behind the end.
void TransformerState::scheduleSynthesisFrames() {
    Collection& input = analysisFrames();
    Collection& output = synthesisFrames();
    const float sr = sampleRate_;
    const float hop = static_cast<float>(synthesisHop) / sr;
    const bool pitchMarksOnly = mode_ == 2;
    // Counts from the end, last(1) being the newest, so output must hold at least that many
    // frames.
    const auto last = [&](int back) -> Frame& { return output.frame(output.count() - back); };
    const auto add = [&](std::unique_ptr<Frame> frame) { output.addFrame(std::move(frame)); };

    int i = progress.schedulingInput;
    for (; i < input.count() - lookaheadFrames_; ++i) {
        Frame& current = input.frame(i);
        progress.voicedRun = voiced(current) ? progress.voicedRun + 1 : 0;
        double tau = progress.synthesisPosition / sr;
        // The output is already past this input frame, so it needs no new frame; mode 2 judges
        // this by the last placed frame, the others by the running position.
        if (pitchMarksOnly ? (output.count() > 0 && current.time < last(1).time) : tau > current.time)
            continue;

        for (int pass = 0; pass < mostPassesPerFrame; ++pass) {
            const int countBefore = output.count();
            const double positionBefore = progress.synthesisPosition;

            int j = i;
            // The position can lag several voiced frames behind i; stepping back makes prev and
            // next the pair around it, without crossing an unvoiced frame.
            while (!pitchMarksOnly && j > 0 && voiced(input.frame(j - 1)) && input.frame(j - 1).time > tau)
                --j;
            Frame& next = input.frame(j);
            Frame& prev = input.frame(std::max(j - 1, 0));
            double u = 0.0;
            // u is the place between prev (0) and next (1). It stays 0 where there is no earlier
            // frame or the times do not increase, which also avoids dividing by zero.
            if (j > 0 && next.time > prev.time)
                u = (tau - prev.time) / (next.time - prev.time);
            if (pitchMarksOnly && output.count() > 0 && next.time > prev.time)
                u = (last(1).time - prev.time) / (next.time - prev.time);
            u = std::clamp(u, 0.0, 1.0);

            float pitch = noPitch;
            if (voiced(prev) && voiced(next)) {
                const float delta = next.pitch - prev.pitch;
                // Small changes glide and jumps snap to the nearer frame: from 0 to 100 cents, u =
                // 0.25 gives 25, but from 0 to 700, u = 0.6 gives 700.
                pitch = std::fabs(delta) < pitchBreakCents ? static_cast<float>(prev.pitch + u * delta)
                                                           : (u > 0.5 ? next.pitch : prev.pitch);
            } else if (voiced(prev)) {
                pitch = prev.pitch;
                // Moving u fully to the voiced side makes the reference choice below prefer that
                // frame.
                u = 0.0;
            } else if (voiced(next)) {
                pitch = next.pitch;
                u = 1.0;
            }

            auto made = synthesisPool_.take();
            Frame& g = *made;
            g.allocate(frameBits::descriptor, 0, false);
            g.flags |= synthesisFlags;
            if (next.descriptor() != nullptr)
                *g.descriptor() = *next.descriptor();
            // The descriptor copied from next carries that frame's own target, so the target is
            // set after the copy.
            g.descriptor()->targetPitchCents = pitch;
            double t = tau;

            const bool markable = (voiced(prev) && hasFirstHarmonic(prev)) || (voiced(next) && hasFirstHarmonic(next));
            if (voicedCents(pitch) && output.count() > 0 && markable) {
                Frame& l = last(1);
                double psi = voiced(prev) ? prev.descriptor()->pulsePhase : next.descriptor()->pulsePhase;
                if (voiced(prev) && voiced(next)) {
                    // Mixes along the shorter way round the circle: from 6.0 to 0.2 with u = 0.75
                    // gives 6.36, brought back to 0.08, where a plain average would pass through
                    // the opposite phase.
                    auto mixed = static_cast<float>(psi + u * phaseStep(next.descriptor()->pulsePhase, psi));
                    if (mixed >= turn)
                        mixed = static_cast<float>(mixed - turn);
                    if (mixed < 0.0f)
                        mixed = static_cast<float>(mixed + turn);
                    psi = mixed;
                }
                g.descriptor()->pulsePhase = static_cast<float>(psi);
                double period = 1.0 / hzOf(pitch);
                double anchor = tau;
                if (voiced(prev) && voiced(next) && hasFirstHarmonic(prev) && hasFirstHarmonic(next) &&
                    progress.voicedRun > 0) {
                    const double fp = prev.frequencies()[0], fn = next.frequencies()[0];
                    // The phase expected at next follows from the mean frequency of the pair. The
                    // difference from the measured phase is spread in proportion to u, so the
                    // estimate meets the measured phase at both ends.
                    const auto advance = static_cast<float>((0.5 * fn + 0.5 * fp) * turn * (next.time - prev.time));
                    const double predicted = wrapPhase(prev.phases()[0] + advance);
                    const double error = phaseStep(next.phases()[0], predicted);
                    const double phaseAtTau = wrapPhase(prev.phases()[0] + u * advance + u * error);
                    const double hzAtTau = (1.0 - u) * fp + u * fn;
                    // Time nearest tau at which the fundamental reaches the pulse phase; at 200
                    // Hz, a quarter turn still to go means 1.25 ms later.
                    anchor = tau + phaseStep(psi, phaseAtTau) * (1.0 / turn) / hzAtTau;
                } else {
                    Frame& reference = (u < 0.5 && hasFirstHarmonic(prev)) ? prev : next;
                    if (!hasFirstHarmonic(reference)) {
                        anchor = tau;
                    } else {
                        // With one usable frame, marks are spaced by its measured fundamental
                        // instead of the interpolated pitch.
                        period = 1.0 / reference.frequencies()[0];
                        anchor = reference.time + phaseStep(psi, reference.phases()[0]) * period / turn;
                    }
                }
                while (anchor > tau)
                    anchor -= period;
                t = anchor;
                // Goes back to the last frame or before, then forward in whole periods, so t stays
                // on the mark grid. With a 5 ms period, the last frame at 100 ms and marks at 101
                // and 106 ms, a voiced last frame leads to 106 and an unvoiced one to 101.
                while (t > l.time)
                    t -= period;
                const double spacing = l.time + static_cast<double>(voiced(l) ? 0.45f : 0.1f) * period;
                while (t <= spacing)
                    t += period;
                if (!pitchMarksOnly && !voiced(l)) {
                    int k = i;
                    while (k > 0 && input.frame(k - 1).time > l.time)
                        --k;
                    // At an onset the search restarts at the first mark not before the last frame,
                    // then moves on to the first voiced input frame after it. The silence skipped
                    // this way is filled further down.
                    while (t >= l.time)
                        t -= period;
                    t += period;
                    double onset = input.frame(k).time;
                    for (int m = k; m <= i; ++m) {
                        if (voiced(input.frame(m))) {
                            onset = input.frame(m).time;
                            break;
                        }
                    }
                    while (t < onset)
                        t += period;
                }
                if (pitchMarksOnly && t - l.time > 0.95 / lowestPitch_) {
                    // Caps the spacing at 0.95 of the longest period and sets the pitch to match:
                    // a lowest pitch of 50 Hz gives 19 ms and 52.6 Hz.
                    t = l.time + 0.95 / lowestPitch_;
                    pitch = centsOf(static_cast<float>(lowestPitch_ * 1.0526315789473684));
                }
            }

            if (output.count() > 0 && voiced(last(1))) {
                Frame& l = last(1);
                const float target = targetOf(l);
                // Where the last frame's target is far from its pitch, a zero parameter drops the
                // target; otherwise the pitch takes the target and the new frame follows one
                // target period later.
                if (std::fabs(l.pitch - target) > pitchBreakCents) {
                    const float at = static_cast<float>(parameters_.duration() * next.time * 0.001);
                    if (parameters_.getParameter(66, at) == 0.0f) {
                        l.descriptor()->targetPitchCents = l.pitch;
                    } else if (voicedCents(target)) {
                        t = l.time + 1.0 / hzOf(target);
                        l.pitch = centsOf(hzOf(target));
                    }
                }
            }

            if (!pitchMarksOnly && output.count() > 0) {
                Frame& l = last(1);
                int before = -1;
                for (int m = j; m >= 0; --m) {
                    if (input.frame(m).time < l.time) {
                        before = m;
                        break;
                    }
                }
                const int lastInput = input.count() - 1;
                for (int k = std::min(before + 1, lastInput); k <= lastInput && input.frame(k).time < t; ++k) {
                    const Frame& candidate = input.frame(k);
                    // A lone voiced frame followed by a single unvoiced input frame and then a
                    // voiced one is not treated as the end of voicing.
                    const bool bridged =
                        output.count() >= 2 && !voiced(last(2)) && k != lastInput && voiced(input.frame(k + 1));
                    if (candidate.time >= l.time && voiced(l) && !voiced(candidate) && !bridged) {
                        const double settle = l.time + 0.5 / hzOf(targetOf(l)) + 0.5 * hop;
                        // The frame after a voicing end comes no later than half a target period
                        // plus half a hop. The minimum of 6 samples keeps it beyond the 5-sample
                        // limit below, which would discard it.
                        t = candidate.time >= settle ? settle : std::max(l.time + 6.0 / sr, candidate.time);
                    }
                }
                if (output.count() > 3 && voicedCents(pitch) && voiced(l) && voiced(last(2)) &&
                    ((next.descriptor() != nullptr && next.descriptor()->spectralRatio > 4.0f) ||
                     (l.descriptor() != nullptr && l.descriptor()->spectralRatio > 4.0f))) {
                    Frame& l2 = last(2);
                    // The last two frames are laid out again at exact target periods; l must move
                    // first because t is counted from it.
                    l.time = l2.time + 1.0 / hzOf(targetOf(l2));
                    l2.pitch = targetOf(l2);
                    t = l.time + 1.0 / hzOf(targetOf(l));
                    l.pitch = targetOf(l);
                }
                if (output.count() > 3 && !voiced(l) && !voiced(last(3)) && voiced(last(2))) {
                    Frame& l2 = last(2);
                    // A single voiced frame between two unvoiced ones loses its pitch, and the
                    // three times that follow are set one hop apart.
                    l2.pitch = noPitch;
                    l2.descriptor()->targetPitchCents = noPitch;
                    l2.time = last(3).time + hop;
                    l.time = l2.time + hop;
                    t = l.time + hop;
                }
            }

            if (output.count() > 1 && voicedCents(pitch) && !voiced(last(1))) {
                const double end = t - 0.5 / hzOf(pitch);
                // Fills the way to a voiced onset with unpitched frames, stopping about half a
                // period before it. With a 5.8 ms hop, the last frame at 0 and an onset at 20 ms
                // and 200 Hz, they land at 5.8, 11.6 and 17.4 ms.
                while (last(1).time + 0.5 * hop + 1e-8 < end) {
                    const double lTime = last(1).time;
                    const double gapTime = t <= lTime + hop + 1e-8 ? lTime + 0.5 * hop : lTime + hop;
                    if (gapTime <= lTime + 1e-8 || static_cast<int>((gapTime - lTime) * sr) <= 10)
                        break;
                    auto gap = synthesisPool_.take();
                    gap->allocate(frameBits::descriptor, 0, false);
                    gap->flags |= synthesisFlags;
                    *gap->descriptor() = *g.descriptor();
                    gap->descriptor()->targetPitchCents = noPitch;
                    gap->pitch = noPitch;
                    gap->time = gapTime;
                    add(std::move(gap));
                }
            }

            progress.synthesisPosition = sr * t;
            g.time = t;
            g.pitch = pitch;
            if (voicedCents(pitch)) {
                // The next position is one period on for a pitched frame and one hop on otherwise,
                // even if this frame is then discarded as too close.
                progress.synthesisPosition += sr / hzOf(pitch);
            } else {
                g.descriptor()->targetPitchCents = noPitch;
                progress.synthesisPosition += synthesisHop;
            }
            if (output.count() == 0 || (g.time - last(1).time) * sr > 5.0) {
                add(std::move(made));
            } else {
                // The frame goes either to the output or back to the pool; g refers to it, so it
                // must not be used past this point.
                synthesisPool_.give(std::move(made));
            }

            // Outside input is bounded upstream; a position that still came out unusable restarts at this frame.
            if (!std::isfinite(progress.synthesisPosition))
                progress.synthesisPosition = sr * current.time + synthesisHop;
            tau = progress.synthesisPosition / sr;
            // A pass that neither added a frame nor moved the position would repeat itself
            // unchanged.
            if (output.count() == countBefore && progress.synthesisPosition == positionBefore)
                break;
            if (pitchMarksOnly ? current.time < last(1).time : current.time < tau)
                break;
        }
    }
    progress.schedulingInput = std::max(i, progress.schedulingInput);
}

void TransformerState::prepareSynthesisFrames() {
    // New input must be analysed first, as the scheduling reads its pitch, phases and descriptors.
    analyseNewFrames();
    scheduleSynthesisFrames();
}

}  // namespace kestrane::signal
