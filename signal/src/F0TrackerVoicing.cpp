// How pronounced the pitch peak is, the voicing confidence it gives with the frame's waveform measures,
// the voiced/unvoiced decision with its overrides and hold-over, the history, and the five-frame repair.
#include "kestrane/signal/F0Tracker.hpp"

#include "kestrane/signal/PitchCorrection.hpp"
#include "kestrane/signal/PitchUnits.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::signal {

namespace {

// A Gaussian bump: 1 at mu, falling with width w.
float bump(float x, float mu, float width) {
    // One width away from mu the result is 0.61, two widths away 0.14.
    const double z = (static_cast<double>(x) - mu) / width;
    return static_cast<float>(std::exp(-0.5 * z * z));
}

// The slope-change rate counts less when the high lags wobble (a noisy comb), down to nothing at 0.023.
float discountedSlopeRate(float rate, float deviation) {
    // A deviation of 0.019 halves the rate.
    if (deviation > 0.015f)
        rate *= 1.0f - std::min(1.0f, (deviation - 0.015f) / 0.008f);
    return rate;
}

// Shared by the voicing decision and the hold-over, so changing it moves both.
constexpr float voicedConfidence = 0.44f;

}  // namespace

// Runs after autocorrelate and chooseLag, whose correlation and lag it measures. The energy,
// zero-crossing and slope-change values must already be in the descriptor; one created here holds
// just its defaults. The outcome goes into frame.pitch, voicedRun_ and the history that later
// frames consult.
template <class Traits>
void BasicF0Tracker<Traits>::judgeVoicing(Frame& frame, Frame* previous, LagChoice choice, int bins, int limit,
                                          float nyquist, float at) {
    const float* r = correlation_.data();
    if (frame.descriptor() == nullptr) {
        // If memory runs out, the frame keeps the pitch from chooseLag, and neither the run count
        // nor the history moves.
        if (frame.allocate(frameBits::descriptor, 0, false) != 0)
            return;
        *frame.descriptor() = FrameDescriptor{};
    }
    frame.flags |= frameBits::descriptor;
    FrameDescriptor& measures = *frame.descriptor();
    const int last = limit - 1;
    const int lag = choice.lag;

    if (bestPeak_) {
        float sum = 0.0f, squares = 0.0f;
        for (int j = 0; j < limit; ++j) {
            sum += r[j];
            squares += r[j] * r[j];
        }
        // Equals sum² / (limit * squares): 1 when all lags are equally high, 1 / limit when a
        // single lag holds everything.
        measures.spectralRatio = (sum / limit) / (squares / sum);
    }

    // Salience: the depth of the valley after the peak, the height of the next peak and of the valley before.
    const float height = r[lag];
    // For lag 0 neither of the next two loops runs, so valley and nextPeak equal height and the
    // salience ends up 0.
    float valley = height;
    int valleyAt = lag;
    for (int j = lag; j < std::min(2 * lag, last); ++j) {
        if (r[j] < valley) {
            valley = r[j];
            valleyAt = j;
        }
    }
    // Starts from the valley itself, so the difference nextPeak - valley cannot be negative.
    float nextPeak = valley;
    for (int j = valleyAt; j < std::min(static_cast<int>(2.3 * lag), last); ++j)
        nextPeak = std::max(nextPeak, r[j]);
    float valleyBefore = height;
    for (int j = static_cast<int>(0.2 * lag); j <= lag; ++j)
        valleyBefore = std::min(valleyBefore, r[j]);
    float salience = height - valley;
    // When the searched lags end before 2.3 times the lag, the next peak may lie outside them and
    // its factor is left out.
    if (static_cast<float>(limit) > 2.3f * lag)
        salience *= nextPeak - valley;
    const float p = oversampling_;
    if (lag >= 8.0f * p) {
        salience *= height - valleyBefore;
    } else {
        // Fades the valley-before factor in between lags 4p and 8p. At 6p the weight is 0.5, so a
        // depth of 0.6 multiplies the salience by 0.8; at 4p and below the factor is 1.
        salience *= std::max(0.0f, (lag - 4.0f * p) / (8.0f * p - 4.0f * p)) * (height - valleyBefore - 1.0f) + 1.0f;
    }
    measures.salience = salience;

    // How the autocorrelation behaves over the lags of 2 to 5 kHz: flat for a clean comb.
    const int from = static_cast<int>(2000.0f / nyquist * bins);
    const int to = std::min(static_cast<int>(5000.0f / nyquist * bins), bins - 1);
    float mean = 0.0f, sigma = 0.0f;
    // With a Nyquist below 2 kHz the range is empty; mean and sigma stay 0, and the ratio test
    // further down is skipped.
    if (from <= to) {
        float sum = 0.0f, squares = 0.0f;
        for (int j = from; j <= to; ++j) {
            sum += r[j];
            squares += r[j] * r[j];
        }
        // Weighted by the values themselves, so high lags count more than in a plain average.
        // sigma is the spread around this weighted mean.
        mean = sum != 0.0f ? squares / sum : 0.0f;
        float variance = 0.0f;
        for (int j = from; j <= to; ++j)
            variance += (r[j] - mean) * (r[j] - mean);
        sigma = std::sqrt(variance / (to - from + 1));
    }
    measures.zeroCrossingNonUniformity = sigma * mean * std::min(salience, 0.3f) / 0.3f;
    const bool ratioDefined = mean != 0.0f;
    measures.highLagRatio = ratioDefined ? (sigma / mean) * (height / mean) : 0.0f;

    // A salience of 0, as for a frame without a lag, gives 0.41. That is already below
    // voicedConfidence, and the factors that follow can only lower it.
    float confidence = salience < 0.2f ? bump(salience, 0.2f, 0.15f) : 1.0f;
    const float z = measures.zeroCrossingRate;
    const float deviation = measures.zeroCrossingNonUniformity;
    const float energy = measures.energy;
    if (!bestPeak_) {
        // alternativeVoicing_ doubles both limits and both widths, so noisier frames keep their
        // confidence. Without it a zero-crossing rate of 0.3 multiplies by 0.61.
        const float zLimit = alternativeVoicing_ ? 0.2f : 0.1f;
        const float slopeLimit = alternativeVoicing_ ? 0.4f : 0.2f;
        if (z > zLimit)
            confidence *= bump(z, zLimit, alternativeVoicing_ ? 0.4f : 0.2f);
        float slope = measures.slopeChangeRate;
        if (slope > slopeLimit) {
            slope = discountedSlopeRate(slope, deviation);
            // Tested again because the discount may have brought the slope under the limit, where
            // no penalty applies.
            if (slope > slopeLimit)
                confidence *= bump(slope, slopeLimit, alternativeVoicing_ ? 0.32f : 0.16f);
        }
        if (energy < 2e-5f)
            confidence *= bump(energy, 2e-5f, 1e-5f);
    } else if (energy < 1e-6f) {
        confidence *= bump(energy, 1e-6f, 5e-7f);
    }
    // A ratio of 0.48 multiplies the confidence by 0.61, one of 0.44 by 0.14.
    if (ratioDefined && measures.highLagRatio < 0.52f)
        confidence *= bump(measures.highLagRatio, 0.52f, 0.04f);
    measures.voicingConfidence = confidence;

    bool unvoiced = false;
    if (frameIndex_ > 0) {
        const float before = previous->descriptor() != nullptr ? previous->descriptor()->voicingConfidence : 0.0f;
        // The better of this and the previous confidence decides, so a single weak frame after a
        // confident one stays voiced. A frame at time 0 is judged by its own value.
        unvoiced = (frame.time > 0.0 ? std::max(confidence, before) : confidence) < voicedConfidence;
    } else {
        float threshold = voicedConfidence;
        const float cents = pitchCents(frame);
        // Very low pitches need more confidence: the threshold is 0.44 at -3000 cents, 0.485 at
        // -3500 and 0.53 from -4000 down.
        if (cents < -3000.0f)
            threshold += 0.09f * std::min(1.0f, (-3000.0f - cents) / 1000.0f);
        unvoiced = confidence < threshold;
    }
    // The order of the three overrides sets their rank. Parameter 64 makes the frame voiced, 66
    // then replaces the decision and the pitch by parameter 13, and 65 comes last and beats both.
    if (parameters_.getParameter(64, at) != 0.0f)
        unvoiced = false;
    if (parameters_.getParameter(66, at) != 0.0f) {
        const float starting = parameters_.getParameter(13, at);
        unvoiced = !(starting > 0.0f);
        if (!unvoiced)
            frame.pitch = starting;
    }
    if (parameters_.getParameter(65, at) != 0.0f)
        unvoiced = true;

    // Keeps an established voiced run going through a doubtful frame. The confidence history still
    // ends before this frame here, because pushHistory comes last.
    const bool holdOver = !bestPeak_ && voicedRun_ >= 5 && (frameIndex_ == 0 || previous->pitch > noPitch) &&
                          historyStable(5) && confidenceHistory_.back() >= voicedConfidence;
    if (holdOver || !unvoiced) {
        ++voicedRun_;
    } else {
        frame.pitch = 0.0f;
        voicedRun_ = 0;
    }
    // Must follow the decision, so that an unvoiced frame enters the history with pitch 0.
    pushHistory(frame.pitch, confidence);
}

// Needs six frame pointers and leaves frames[0] alone. frames[1] to frames[5] feed the repair, but
// only the middle three are written back; the outer two serve as context.
template <class Traits>
void BasicF0Tracker<Traits>::correctWindow(Frame* const* frames, bool force) {
    std::array<float, 5> hz{};
    for (int k = 0; k < 5; ++k)
        hz[k] = frames[k + 1]->pitch;
    correctFiveFrames<Traits>(hz, force);
    for (int k = 1; k <= 3; ++k)
        frames[k + 1]->pitch = hz[k];
}

template void BasicF0Tracker<TransRTTraits>::judgeVoicing(Frame&, Frame*, LagChoice, int, int, float, float);
template void BasicF0Tracker<F0RTTraits>::judgeVoicing(Frame&, Frame*, LagChoice, int, int, float, float);
template void BasicF0Tracker<TransRTTraits>::correctWindow(Frame* const*, bool);
template void BasicF0Tracker<F0RTTraits>::correctWindow(Frame* const*, bool);

}  // namespace kestrane::signal
