// The harmonics of the synthesis frames: the input around each frame, one period long (a fallback stretch
// where it has no pitch), resampled to a power of two, tapered at both ends and folded onto itself, so that
// bin k of its transform is harmonic k of the frame.
#include "kestrane/signal/PitchUnits.hpp"
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/signal/TransformerUtilities.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

constexpr float voicedTaperRatio = 0.3f;
constexpr float silentLevelDb = -200.0f;

// sin² rising over `ramp` samples.
float riseWeight(int k, int ramp) {
    const double s = std::sin(std::numbers::pi / 2.0 * k / ramp);
    return static_cast<float>(s * s);
}

}  // namespace

void TransformerState::analyseSynthesisFrames() {
    Collection& frames = synthesisFrames();
    // Scheduling may still change the newest frames: mode 2 rewrites only the pitch of the last
    // one, the other modes also move times, so more frames are held back.
    const int lookahead = mode_ == 2 ? 1 : 5;
    const float sr = sampleRate_;
    const int ringLength = analysis_->ringLength();
    for (int i = progress.harmonicOutput; i < frames.count() - lookahead; ++i) {
        Frame& frame = frames.frame(i);
        const double time = frame.time;
        const double following = frames.frame(std::min(i + 1, frames.count() - 1)).time;
        const auto start = static_cast<int>(std::floor(sr * time + 0.5));
        const int hop = static_cast<int>(std::floor(sr * following + 0.5)) - start;
        const int span = std::min(hop, periodLimit_);
        progress.lastFrameStart = start;
        // Progress moves on before the checks below, so a skipped frame is not tried again.
        progress.harmonicOutput = i + 1;
        progress.lastHop = hop > periodLimit_ ? 0.0f : static_cast<float>(span);
        if (span <= 0 || frame.descriptor() == nullptr)
            continue;

        FrameDescriptor& descriptor = *frame.descriptor();
        const float target = descriptor.targetPitchCents;
        float period = voiced(frame) ? static_cast<float>(span) : 1.5f * fallbackPeriod;
        if (target != noPitch && target <= 40000.0f)
            period = sr / centsToHz(target);
        float taper = 0.0f;
        if (voiced(frame)) {
            taper = voicedTaperRatio;
            // The frame's pitch becomes the target and the descriptor keeps the former pitch. The
            // period was worked out above from the copy in target, so the swap does not affect it.
            std::swap(frame.pitch, descriptor.targetPitchCents);
        } else {
            // For an unpitched frame this field now holds a length in samples, not cents.
            descriptor.targetPitchCents = static_cast<float>(fallbackPeriod);
        }
        period = std::min(static_cast<float>(periodLimit_), period);

        // Smallest power of two not below the period: 300 gives 512, and the small subtraction
        // keeps 256 at 256 instead of 512.
        const int length = 1 << (static_cast<int>(std::floor(std::log2(period - 1e-8))) + 1);
        int taperLength = std::max(static_cast<int>(std::floor(2.0f * taper * length)), 3);
        if (taperLength % 2 == 0)
            ++taperLength;
        // For length 512 the voiced taper is 307 samples, so ramp is 154, segmentLength 820 and
        // centre 410. Without a taper the segment is exactly one length.
        const int ramp = taper != 0.0f ? (taperLength - 1) / 2 + 1 : 0;
        const int segmentLength = length + 2 * ramp;
        const int centre = length / 2 + ramp;
        if (length > foldLength_ || length + taperLength + 1 + 2 * interpolatorTaps > static_cast<int>(segment_.size()))
            continue;

        const double step = static_cast<double>(period) / length;
        // Segment index centre falls on the frame's start sample.
        double from = start - centre * step;
        if (from > ringLength)
            from -= std::floor(from / ringLength) * ringLength;
        resampleOnePeriod(from, step, length + taperLength + 1);

        std::fill_n(fold_.begin(), length, 0.0f);
        // Samples one length apart land on the same fold index with weights that add to one, so a
        // signal of exactly this period keeps its shape. With length 512 and ramp 154, k = 77
        // weighs 0.146 and k = 589 weighs 0.854.
        for (int k = 0; k < segmentLength; ++k) {
            float w = 1.0f;
            if (taper > 0.0f && k < 2 * ramp)
                w = riseWeight(k, 2 * ramp);
            if (taper > 0.0f && k > length)
                w = riseWeight(segmentLength - k, 2 * ramp);
            // Index 0 is the frame start, which the phases refer to. The second remainder is
            // needed because % keeps the sign: k = 0 with centre 410 gives -410, then 102.
            fold_[((k - centre) % length + length) % length] += w * segment_[k];
        }
        const bool silent = std::all_of(fold_.begin(), fold_.begin() + length, [](float v) { return v == 0.0f; });
        const float mean = transformFold(length);

        // Entry 0 is the offset, so a period of 300 gives 150 entries, and the highest harmonic,
        // 149, stays below half the sample rate.
        const int harmonics = std::min(static_cast<int>(std::floor(period / 2.0f)), mostHarmonics);
        const float fundamental = sr / period;
        if (harmonics < 1 || frame.allocatePartials(harmonics, frameBits::partials, true) != 0)
            continue;
        float* hz = frame.frequencies();
        float* levels = frame.levels();
        float* phases = frame.phases();
        if (silent) {
            hz[0] = levels[0] = phases[0] = 0.0f;
            for (int k = 1; k < harmonics; ++k) {
                hz[k] = k * fundamental;
                levels[k] = silentLevelDb;
                phases[k] = 0.0f;
            }
            frame.pitch = noPitch;
        } else {
            // Start was rounded to a whole sample; this remainder, at most half a sample, later
            // moves each phase to the frame's exact time.
            const double offset = time - start / static_cast<double>(sr);
            hz[0] = 0.0f;
            levels[0] = mean;  // the removed mean, linear: what the synthesis puts back as the frame's offset
            // Entry 0 stores a sign flag in place of a phase; its zero frequency means the shift
            // below adds nothing.
            phases[0] = transform_[0] >= 0.0f ? 1.0f : 0.0f;
            for (int k = 1; k < harmonics; ++k) {
                const float re = transform_[2 * k], im = transform_[2 * k + 1];
                const float magnitude = std::sqrt(re * re + im * im);
                hz[k] = k * fundamental;
                // A magnitude of 32768 is 0 dB and 3276.8 is -20 dB; zero is caught first because
                // its logarithm is not finite.
                levels[k] = magnitude > 0.0f ? std::max(20.0f * std::log10(magnitude / 32768.0f), silentLevelDb)
                                             : silentLevelDb;
                phases[k] = std::atan2(im, re);
            }
            for (int k = 0; k < harmonics; ++k) {
                phases[k] = static_cast<float>(wrapPhase(phases[k] + 2.0 * std::numbers::pi * hz[k] * offset));
            }
        }
        frame.flags |= frameBits::windowType | frameBits::windowLength;
        frame.windowType = harmonicWindowType;
        frame.windowLength = length;
    }
}

}  // namespace kestrane::signal
