// The harmonic stage of the transformer state: one pitch period of the input around each voiced analysis
// frame, resampled to a power of two and folded with a complementary window, so that bin h of its transform
// is harmonic h.
#include "kestrane/signal/PolyphaseInterpolator.hpp"
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/signal/TransformerUtilities.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

// One table for every transformer of the process, built on first use and only read afterwards.
const PolyphaseInterpolator& TransformerState::sharedInterpolator() {
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for a
    // single build. The lambda lets the table be filled and still be const afterwards.
    static const PolyphaseInterpolator interpolator = [] {
        PolyphaseInterpolator built;
        built.useBuiltInTable();
        return built;
    }();
    return interpolator;
}

namespace {

// The weight of resampled value k (j = k - half span, m = j + M/2) in the period fold: rising over the first 2R,
// falling over the last, so the two overlapping halves of every slot sum to 1.
float periodFoldWeight(int m, int transformLength, int ramp) {
    // With M = 8 and ramp 5, m = -2 and m = 6 fall in the same slot. Their linear weights 0.3 and
    // 0.7 become sin² values of about 0.206 and 0.794, which sum to 1.
    double w = 1.0;
    if (m < ramp)
        w = (m + ramp) * 0.5 / ramp;
    if (m > transformLength - ramp)
        w = 1.0 - static_cast<double>(m + ramp - transformLength) / (2.0 * ramp);
    if (w < 1.0) {
        const double s = std::sin(w * std::numbers::pi / 2.0);
        w = s * s;
    }
    return static_cast<float>(w);
}

}  // namespace

// Fills `segment_` with `count` values read from the input ring at `start`, `start + step` and so
// on. Both paths resample alike; they differ only in whether the samples already lie in one piece.
void TransformerState::resampleOnePeriod(double start, double step, int count) {
    const float* ring = analysis_->inputRing();
    const int length = analysis_->ringLength();
    const double position = start - interpolatorTaps / 2 + 1;
    const auto first = static_cast<long long>(std::floor(position));
    const auto last = static_cast<long long>(std::floor(start + count * step + interpolatorTaps + 1));
    if (first >= 0 && last < length) {
        sharedInterpolator().interpolate(ring, std::max(position, 0.0), step, segment_.data(), count);
        return;
    }
    // The span wraps round the ring's end (or starts before it): copy it out in one piece first.
    const long long span = std::min<long long>(last - first, static_cast<long long>(wrapScratch_.size()));
    for (long long k = 0; k < span; ++k) {
        // The remainder of a negative number is negative in C++, hence the second step: in a ring
        // of 1000, index -3 becomes 997.
        const long long index = ((first + k) % length + length) % length;
        wrapScratch_[k] = ring[index];
    }
    // The scratch copy begins at `first`, so only the fraction is left as position: 997.25 becomes
    // 0.25.
    sharedInterpolator().interpolateFixed(wrapScratch_.data(), std::max(position - static_cast<double>(first), 0.0),
                                          step, segment_.data(), count);
}

// Transforms the fold without its mean and returns that mean; `fold_` itself stays unchanged. The
// factor 2 / length makes the magnitude of a bin the peak amplitude of its sinusoid.
float TransformerState::transformFold(int length) {
    float mean = 0.0f;
    for (int k = 0; k < length; ++k)
        mean += fold_[k];
    mean /= static_cast<float>(length);
    for (int k = 0; k < length; ++k)
        transform_[k] = fold_[k] - mean;
    fft_.forward(transform_.data(), length);
    const float scale = 2.0f / static_cast<float>(length);
    for (int k = 0; k < length; ++k)
        transform_[k] *= scale;
    return mean;
}

// Needs a voiced frame, since the period is the sample rate divided by the pitch. The period is
// stretched to `transformLength` points, folded, transformed and read out as partials. At 44100 Hz
// and 100 Hz pitch the period is 441, the transform length 512, `ramp` 257 and `count` 1026, or
// about two periods around the centre.
void TransformerState::analyseHarmonics(Frame& frame) {
    const float hz = pitchHz(frame);
    const float period = sampleRate_ / hz;
    const double time = frame.time;
    const auto centre = static_cast<double>(std::floor(static_cast<float>(sampleRate_ * time + 0.5)));
    const auto rounded = static_cast<int>(std::floor(period + 0.5f));
    const int oddPeriod = rounded % 2 == 0 ? rounded + 1 : rounded;
    // The smallest power of two not below the period, with 3.321928 turning log10 into log2. The
    // small subtraction keeps an exact power where it is: 256 stays 256, while 300 gives 512.
    const int transformLength = 1 << (static_cast<int>(std::floor(3.321928 * std::log10(period - 1e-8))) + 1);
    const int width = std::max(transformLength, 3) | 1;
    const int ramp = (width - 1) / 2 + 1;
    const int halfSpan = transformLength / 2 + ramp;
    const int count = width + 1 + transformLength;
    // Frames are marked unvoiced below the lowest pitch, so this only guards a pitch beyond the buffers.
    if (transformLength > foldLength_ || 2 * count + 2 * interpolatorTaps > static_cast<int>(segment_.size()))
        return;

    const double step = static_cast<double>(period) / transformLength;
    double start = centre - halfSpan * step;
    const int ringLength = analysis_->ringLength();
    // Brings an absolute sample position into the ring. A negative start is left alone, as
    // `resampleOnePeriod` wraps it.
    if (start > ringLength)
        start -= std::floor(start / ringLength) * ringLength;
    resampleOnePeriod(start, step, count);

    std::fill_n(fold_.begin(), transformLength, 0.0f);
    for (int k = 0; k < count; ++k) {
        const int j = k - halfSpan;
        // The centre sample, j = 0, lands in slot 0, so phases refer to the frame centre. With
        // length 512, j = -513 goes to slot 511.
        const int slot = ((j % transformLength) + transformLength) % transformLength;
        fold_[slot] += periodFoldWeight(j + transformLength / 2, transformLength, ramp) * segment_[k];
    }
    transformFold(transformLength);

    // Keeps the harmonics below half the sample rate: a period of 441 gives 219, and 219 times 100
    // Hz is 21900 Hz.
    const int harmonics = std::min(static_cast<int>(std::floor(period * 0.5f)) - 1, mostHarmonics);
    if (harmonics >= 1 && frame.allocatePartials(harmonics, frameBits::partials, true) == 0) {
        // The analysis is centred on a whole sample, so this remainder in seconds turns each phase
        // forward or back to the exact frame time.
        const double offset = (sampleRate_ * time - centre) / sampleRate_;
        for (int h = 1; h < harmonics; ++h) {
            const float frequency = static_cast<float>(h) * sampleRate_ / period;
            const float re = transform_[2 * h], im = transform_[2 * h + 1];
            const float amplitude = std::sqrt(re * re + im * im);
            frame.frequencies()[h - 1] = frequency;
            // Levels are relative to an amplitude of 32768, which reads 0 dB; 16384 reads about -6
            // dB. Silence gets the lowest float instead of the logarithm of zero.
            frame.levels()[h - 1] = amplitude > 0.0f ? 20.0f * std::log10(amplitude * 0x1p-15f) : -FLT_MAX;
            frame.phases()[h - 1] =
                static_cast<float>(wrapPhase(std::atan2(im, re) + 2.0 * std::numbers::pi * frequency * offset));
        }
    }
    frame.flags |= frameBits::windowType | frameBits::windowLength;
    frame.windowType = harmonicWindowType;
    frame.windowLength = oddPeriod;

    // `pitchHistory_` still ends with the previous frame here, because `analyseNewFrames` appends
    // the current pitch afterwards.
    lastPulsePhase_ = pulsePhase_.track(lastPulsePhase_, hz, frame, pitchHistory_, voicedFrames_);
    ++voicedFrames_;
    if (frame.descriptor() != nullptr)
        frame.descriptor()->pulsePhase = lastPulsePhase_;
}

// Keeps the phases of the outer two of four frames and places the middle two a third and two
// thirds of the way between them. One unvoiced frame or missing descriptor leaves all four as they
// were.
void TransformerState::smoothPulsePhases(int index) {
    Collection& frames = analysisFrames();
    Frame& first = frames.frame(std::max(index - 3, 0));
    Frame& second = frames.frame(std::max(index - 2, 0));
    Frame& third = frames.frame(std::max(index - 1, 0));
    Frame& newest = frames.frame(index);
    for (const Frame* f : {&first, &second, &third, &newest}) {
        if (!voiced(*f) || f->descriptor() == nullptr)
            return;
    }
    const double a = first.descriptor()->pulsePhase;
    const double b = newest.descriptor()->pulsePhase;
    constexpr double turn = 2.0 * std::numbers::pi;
    // Takes the shorter way round the circle. From a = 6.0 to b = 0.3 the step is 0.583 and not
    // -5.7, so the middle phases become about 6.194 and, after wrapping, 0.105.
    const double d = b > a + std::numbers::pi ? b - turn - a : b >= a - std::numbers::pi ? b - a : b + turn - a;
    const auto corrected = [&](double value) {
        auto phase = static_cast<float>(value);
        if (phase >= turn)
            phase = static_cast<float>(phase - turn);
        if (phase < 0.0f)
            phase = static_cast<float>(phase + turn);
        return phase;
    };
    // `lastPulsePhase_` is not touched, so tracking goes on from the unsmoothed value.
    second.descriptor()->pulsePhase = corrected(a + 0.333 * d);
    third.descriptor()->pulsePhase = corrected(a + 0.666 * d);
}

// Resumes at the first frame not yet handled and goes strictly in order, since pulse tracking and
// both histories depend on earlier frames.
void TransformerState::analyseNewFrames() {
    Collection& frames = analysisFrames();
    for (int i = progress.harmonicInput; i < frames.count(); ++i) {
        Frame& frame = frames.frame(i);
        if (voiced(frame))
            analyseHarmonics(frame);
        // The histories move on for unvoiced frames too, which enter a pitch of 0, so a position
        // in them always means the same distance in frames.
        std::rotate(pitchHistory_.begin(), pitchHistory_.begin() + 1, pitchHistory_.end());
        pitchHistory_.back() = voiced(frame) ? pitchHz(frame) : 0.0f;
        std::rotate(levelHistory_.begin(), levelHistory_.begin() + 1, levelHistory_.end());
        levelHistory_.back() = frame.descriptor() != nullptr ? frame.descriptor()->levelDb : 0.0f;
        if (mode_ != 2)
            smoothPulsePhases(i);
        progress.harmonicInput = i + 1;
    }
}

}  // namespace kestrane::signal
