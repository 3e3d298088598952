#pragma once

// Level arithmetic shared by the dynamics building block and the compressor nodes: one copy of the
// formulas, so that every compressor of the engine hears the same curve.

#include <cmath>

namespace kestrane::dsp {

// 20·log10(a) to within about 0.01 dB over the audio range, from a cubic fit of the mantissa.
// An amplitude of 0 gives -18.868347, so callers floor the amplitude first (see levelDb).
inline float fastAmplitudeToDb(float amplitude) {
    int exponent = 0;
    const float mantissa = std::frexp(amplitude, &exponent);
    return ((7.414344f * mantissa - 24.795992f) * mantissa + 36.255875f) * mantissa +
           6.0206003f * static_cast<float>(exponent) - 18.868347f;
}

// Level of one sample in dB; silence reads as about -120 dB, never minus infinity.
inline float levelDb(float sample) { return fastAmplitudeToDb(std::fmax(std::fabs(sample), 1.0e-6f)); }

inline float decibelsToGain(float db) { return std::exp(db * 0.115129255f); }

// One-pole coefficient for a time constant in milliseconds; 0 ms follows at once.
inline float smoothingCoefficient(float milliseconds, float sampleRate) {
    return milliseconds != 0.0f ? std::exp(-1.0f / (milliseconds * 0.001f * sampleRate)) : 0.0f;
}

// Gain reduction (dB, 0 or positive) of the static curve with threshold T, ratio R and a quadratic
// soft knee W dB wide centred on the threshold.
inline float gainReductionDb(float levelDb, float thresholdDb, float ratio, float kneeWidthDb) {
    const float overshoot = levelDb - thresholdDb;
    const float halfKnee = kneeWidthDb * 0.5f;
    float output;
    if (overshoot < -halfKnee) {
        output = levelDb;
    } else if (std::fabs(overshoot) > halfKnee || kneeWidthDb <= 0.0f) {
        output = thresholdDb + overshoot / ratio;
    } else {
        const float intoKnee = overshoot + halfKnee;
        output = levelDb + (intoKnee / ratio - intoKnee) * intoKnee / (2.0f * kneeWidthDb);
    }
    return levelDb - output;
}

// One step of the gain-reduction envelope: attack while the reduction grows, release while it shrinks.
inline float smoothEnvelope(float envelopeDb, float targetDb, float attackCoef, float releaseCoef) {
    const float coef = envelopeDb < targetDb ? attackCoef : releaseCoef;
    return coef * envelopeDb + (1.0f - coef) * targetDb;
}

}  // namespace kestrane::dsp
