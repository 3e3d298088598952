/*
 * Compresses audio in place: each sample's level gives a gain reduction in decibels, which is
 * smoothed with attack and release coefficients and applied together with the makeup gain. Each
 * channel keeps its own envelope between blocks. The setters store a setting and refresh the
 * values derived from it, so processing never has to recompute those.
 */
#include "kestrane/dsp/EnvelopeGainComputer.hpp"

#include "kestrane/dsp/DynamicsCurves.hpp"

#include <cmath>

namespace kestrane::dsp {

// The knee arrives here in percent, while setKnee takes a fraction. A threshold of -20 dB with a
// knee of 50 gives a width of 20 * 0.5 = 10 dB. A ratio that is not positive becomes 1, and a rate
// of 0 leaves the rate and both coefficients at their initial values.
EnvelopeGainComputer::EnvelopeGainComputer(float makeupDb, float ratio, float thresholdDb, float attackMs,
                                           float releaseMs, float kneePercent, float sampleRate)
    : ratio_(acceptsRatio(ratio) ? ratio : 1.0f),
      thresholdDb_(thresholdDb),
      kneeFraction_(kneePercent * 0.01f),
      kneeWidthDb_(std::fabs(thresholdDb) * kneeFraction_),
      makeupDb_(makeupDb),
      makeupLinear_(decibelsToGain(makeupDb)),
      attackMs_(attackMs),
      releaseMs_(releaseMs) {
    if (sampleRate != 0.0f) {
        sampleRate_ = sampleRate;
        attackCoef_.exchange(smoothingCoefficient(attackMs_, sampleRate_));
        releaseCoef_.exchange(smoothingCoefficient(releaseMs_, sampleRate_));
    }
}

// Not-a-number counts as unchanged, so the setters ignore it and keep the last setting.
bool EnvelopeGainComputer::unchanged(float stored, float value) { return std::isnan(value) || value == stored; }

bool EnvelopeGainComputer::acceptsRatio(float ratio) { return ratio > 0.0f; }

void EnvelopeGainComputer::processChannel(std::atomic<float>& envelope, float* samples, std::size_t count,
                                          float attackCoef, float releaseCoef) const {
    // Works on a local copy: the shared envelope is read once and written once per block, so a
    // reset during the block is overwritten at its end.
    float env = envelope.load();
    for (std::size_t i = 0; i < count; ++i) {
        const float reduction = gainReductionDb(levelDb(samples[i]), thresholdDb_, ratio_, kneeWidthDb_);
        env = smoothEnvelope(env, reduction, attackCoef, releaseCoef);
        // The envelope holds the reduction as a positive amount, hence the minus sign: 6 dB
        // without makeup turns 0.8 into about 0.4.
        const float output = samples[i] * decibelsToGain(-env) * makeupLinear_;
        if (std::isfinite(env) && std::isfinite(output)) {
            samples[i] = output;
        } else {
            // One infinite sample would otherwise stick in the envelope and silence everything after it.
            env = 0.0f;
            samples[i] = 0.0f;
        }
    }
    envelope.exchange(env);
}

void EnvelopeGainComputer::processMono(float* samples, std::size_t count) {
    processChannel(envelopeDb_[0], samples, count, attackCoef_.load(), releaseCoef_.load());
}

void EnvelopeGainComputer::processStereo(float* left, float* right, std::size_t count) {
    // Loaded once so that both channels use the same pair even if a setter runs between them. The
    // channels are not linked: each is reduced by its own level.
    const float attackCoef = attackCoef_.load();
    const float releaseCoef = releaseCoef_.load();
    processChannel(envelopeDb_[0], left, count, attackCoef, releaseCoef);
    processChannel(envelopeDb_[1], right, count, attackCoef, releaseCoef);
}

// Zero decibels means no reduction, so the next block starts at makeup gain alone.
void EnvelopeGainComputer::resetEnvelope() {
    envelopeDb_[0].exchange(0.0f);
    envelopeDb_[1].exchange(0.0f);
}

void EnvelopeGainComputer::setAttack(float milliseconds) {
    if (unchanged(attackMs_, milliseconds))
        return;
    attackMs_ = milliseconds;
    attackCoef_.exchange(smoothingCoefficient(attackMs_, sampleRate_));
}

void EnvelopeGainComputer::setRelease(float milliseconds) {
    if (unchanged(releaseMs_, milliseconds))
        return;
    releaseMs_ = milliseconds;
    releaseCoef_.exchange(smoothingCoefficient(releaseMs_, sampleRate_));
}

void EnvelopeGainComputer::setRatio(float ratio) {
    // A rejected ratio keeps the current one, unlike in the constructor, which falls back to 1.
    if (!acceptsRatio(ratio) || unchanged(ratio_, ratio))
        return;
    ratio_ = ratio;
}

void EnvelopeGainComputer::setMakeupGain(float db) {
    if (unchanged(makeupDb_, db))
        return;
    makeupDb_ = db;
    makeupLinear_ = decibelsToGain(db);
}

void EnvelopeGainComputer::setThreshold(float db) {
    if (unchanged(thresholdDb_, db))
        return;
    thresholdDb_ = db;
    // The knee width scales with the threshold, so both setters must refresh it: at a fraction of
    // 0.5, moving from -20 to -40 dB widens it from 10 to 20 dB.
    kneeWidthDb_ = std::fabs(thresholdDb_) * kneeFraction_;
}

void EnvelopeGainComputer::setKnee(float fraction) {
    if (unchanged(kneeFraction_, fraction))
        return;
    kneeFraction_ = fraction;
    kneeWidthDb_ = std::fabs(thresholdDb_) * kneeFraction_;
}

void EnvelopeGainComputer::setSampleRate(float sampleRate) {
    if (unchanged(sampleRate_, sampleRate))
        return;
    sampleRate_ = sampleRate;
    // Both coefficients depend on the rate, so the stored times are converted again.
    attackCoef_.exchange(smoothingCoefficient(attackMs_, sampleRate_));
    releaseCoef_.exchange(smoothingCoefficient(releaseMs_, sampleRate_));
}

}  // namespace kestrane::dsp
