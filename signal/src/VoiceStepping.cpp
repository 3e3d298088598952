// A voice's walk through the harmonic frame store: one output frame per output period, the input position
// advancing by that period over the time-stretch factor, source frames repeated or skipped as needed.
#include "kestrane/signal/PitchUnits.hpp"
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/signal/TransformerUtilities.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kestrane::signal {

namespace {

constexpr std::uint8_t outputWindowType = 12;
constexpr float windowPeriods = 2.5f;

// A positive count alone is not enough: the level flag and the array must be there too.
// transformVoice stops at a source frame that fails this, without moving past it.
bool hasAnyPartials(const TransformerState::Frame& frame) {
    return frame.partialCount() > 0 && (frame.flags & frameBits::levels) != 0 && frame.levels() != nullptr;
}

// Output frames one call may make: a second of output at the highest pitch; more means a source position
// that no longer moves, and the voice waits for the next call instead of looping.
constexpr int mostFramesPerCall = 1200;

// How far toward the next frame a repeated source frame has moved: k/(k + 1 + i).
double repetitionWeight(double fraction, float ratio, float stretch) {
    // q is the part of a source interval covered by one output step. With ratio 1, stretch 4 and
    // fraction 0.5, q is 0.25: two steps lie behind (k), one is still to come (i), and the weight
    // is 2 / (2 + 1 + 1) = 0.5.
    const double q = 1.0 / (static_cast<double>(ratio) * stretch);
    const int whole = (q <= 0.0 || fraction < 0.0) ? -1 : static_cast<int>(std::min(std::floor(fraction / q), 50.0));
    const int further =
        (q <= 0.0 || fraction >= 1.0) ? -1 : static_cast<int>(std::min(std::ceil((1.0 - fraction) / q) - 1.0, 50.0));
    const int k = std::max(whole, 1);
    return static_cast<double>(k) / (k + 1 + further);
}

}  // namespace

void TransformerState::transformVoice(int index) {
    Voice& voice = *voices_[index];
    VoiceTrack& track = voice.track;
    const VoiceControls& controls = voice.controls;
    Collection& frames = synthesisFrames();
    const float sr = sampleRate_;
    const int analysed = progress.harmonicOutput;
    // Frames this close to the newest analysed one are held back: with analysed 10 and lookahead
    // 5, c may reach 5. Mode 2 holds none back and so never gets a next frame to blend with.
    const int lookahead = mode_ <= 1 ? 5 : (mode_ == 2 ? 0 : 2);
    const float stretch = controls.timeStretch;
    // A reference, so every step of c stays in the track and the next call resumes there.
    int& c = track.currentSource;
    repairLevelDips(c);

    for (int made = 0; c <= analysed - lookahead && made < mostFramesPerCall; ++made) {
        if (c >= frames.count() || c < 0 || !hasAnyPartials(frames.frame(c)))
            break;
        Frame& source = frames.frame(c);
        const bool sourceVoiced = voiced(source);
        const bool last = c + 1 >= frames.count();
        if (!last) {
            const Frame& following = frames.frame(c + 1);
            // Skip a source whose successor already lies behind the input position, unless it is
            // an unused unvoiced frame just before a voiced one, which would otherwise vanish from
            // the output.
            if (following.time < track.inputPosition / sr &&
                (!voiced(following) || sourceVoiced || c <= track.lastUsed)) {
                ++c;
                continue;
            }
        }
        if (stretch > 2.0f)
            nextNoise();
        const float ratio = ratioBeforeFrame(index, source);

        auto fresh = voice.pool.take();
        Frame& output = *fresh;
        output.time = track.outputPosition / sr;
        // A repeated voiced source is placed one period after the newest output frame. The input
        // position takes the same correction over the stretch: a shift of 10 samples at stretch 2
        // moves it by 5.
        if (sourceVoiced && c == track.lastUsed && track.outputFrames->count() > 0) {
            const Frame& newest = track.outputFrames->frame(track.outputFrames->count() - 1);
            const double placed = sr * newest.time + static_cast<double>(sr / pitchHz(newest));
            track.inputPosition += (placed - track.outputPosition) / stretch;
            track.outputPosition = placed;
            output.time = placed / sr;
        }
        ensureSpectralEnvelope(source);

        Frame* next = lookahead >= 2 && c + 1 < frames.count() ? &frames.frame(c + 1) : nullptr;
        double fraction = 0.0;
        const auto between = [&] { return (track.inputPosition / sr - source.time) / (next->time - source.time); };
        if (sourceVoiced && next != nullptr) {
            if (hasAnyPartials(*next))
                ensureSpectralEnvelope(*next);
            fraction = between();
            if (!voiced(*next)) {
                if (fraction > 0.75) {
                    ++c;
                    voice.pool.give(std::move(fresh));
                    continue;
                }
                fraction = 0.0;
            }
        } else if (!sourceVoiced && next != nullptr && c == track.lastUsed && !voiced(*next) && hasAnyPartials(*next)) {
            fraction = between();
        }
        const double weight = c == track.lastUsed && stretch >= 0.0f ? repetitionWeight(fraction, ratio, stretch) : 0.0;

        const float g = ratioForFrame(index, source, next, weight, ratio, output);
        shapeHarmonics(index, source, next, weight, g, output);

        double period = 0.0;
        // The pitch is read back from partial 1 of the finished output, so the period follows its
        // actual frequencies.
        if (sourceVoiced && output.pitch != noPitch) {
            output.pitch = output.partialCount() > 1 ? hzToCents<TransRTTraits>(output.frequencies()[1]) : noPitch;
        }
        if (sourceVoiced && output.pitch != noPitch) {
            period = sr / pitchHz(output);
        } else {
            // The descriptor value serves directly as a period in samples here, with no conversion
            // from cents.
            period = source.descriptor() != nullptr ? source.descriptor()->targetPitchCents
                                                    : static_cast<float>(fallbackPeriod);
        }
        // The negated test also catches NaN. Without the step of c the loop would meet the same
        // source again.
        if (!(period >= 1.0)) {
            ++c;
            voice.pool.give(std::move(fresh));
            continue;
        }
        if (source.descriptor() != nullptr)
            output.descriptor()->levelDb = source.descriptor()->levelDb;
        output.windowType = outputWindowType;
        // A period of 200 samples gives a span of 500, rounded up to 512 and stored as 513.
        const auto span =
            static_cast<unsigned>(std::max(1.0f, std::trunc(windowPeriods * static_cast<float>(period) + 0.5f)));
        output.windowLength = static_cast<int>(std::min(std::bit_ceil(span) + 1u, 131072u));
        output.flags |= frameBits::windowType | frameBits::windowLength;
        const bool outputVoiced = output.pitch != noPitch;
        track.outputFrames->addFrame(std::move(fresh));

        if (next != nullptr) {
            period = (next->time - source.time) * sr;
            if (sourceVoiced && voiced(*next))
                period /= g;
            if (outputVoiced)
                period = sr / pitchHz(output);
        } else if (outputVoiced) {
            period = sr / pitchHz(output);
        }
        // In these cases the source spacing sets the advance: frames 0.01 s apart at 48000 Hz give
        // 480 samples, or 400 for voiced output with g 1.2.
        if ((mode_ == 2 || !sourceVoiced || next == nullptr || !voiced(*next)) && c <= analysed - lookahead &&
            c + 1 < frames.count()) {
            period = (frames.frame(c + 1).time - frames.frame(c).time) * sr;
            if (outputVoiced)
                period /= g;
        }
        // Unvoiced stretches are stretched too (the state never keeps them at their own pace).
        track.inputPosition += period / stretch;
        track.outputPosition += period;
        // Recorded before the loop below moves c, so the next turn can tell a repeated source from
        // a new one.
        track.lastUsed = c;

        for (int m = 0; c <= analysed - lookahead && c < frames.count() - 1; ++m) {
            const Frame& following = frames.frame(c + 1);
            if (sr * following.time > track.inputPosition + 0.0001)
                break;
            // Once past the frame just used, stop on an unvoiced frame before a voiced one, so
            // that it gets its turn.
            if (m > 0 && voiced(following) && !voiced(frames.frame(c)) && track.lastUsed < c)
                break;
            ++c;
        }
    }
}

}  // namespace kestrane::signal
