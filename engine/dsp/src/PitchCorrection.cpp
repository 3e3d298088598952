/*
 * Holds a retune ratio between updates spaced by the retune time, and tests whether a sung pitch
 * lies outside a band of cents around its target.
 */
#include "kestrane/dsp/PitchCorrection.hpp"

#include <cmath>

namespace kestrane::dsp {

double RetuneTimer::step(double ratio, float blockFrames, float sampleRate, float retuneMilliseconds) {
    elapsedMilliseconds_ += blockFrames * 1000.0f / sampleRate;
    // A ratio of exactly 1.0 is taken at once and restarts the count. Others wait: 512 frames at
    // 48000 Hz add about 10.67 ms a call, so a 20 ms retune time is passed on the second call.
    if (elapsedMilliseconds_ > retuneMilliseconds || ratio == 1.0) {
        applied_ = ratio;
        elapsedMilliseconds_ = 0.0f;
    }
    return applied_;
}

bool outsideTolerance(float sung, double target, float toleranceCents) {
    // Octaves per cent, as the band has always been computed.
    constexpr float octavesPerCent = 0.00083333335f;
    const auto below =
        static_cast<float>(target * std::pow(2.0, static_cast<double>(toleranceCents * -octavesPerCent)));
    const auto above = static_cast<float>(target * std::pow(2.0, static_cast<double>(toleranceCents * octavesPerCent)));
    return (sung > target && sung > above) || (sung < target && sung < below);
}

}  // namespace kestrane::dsp
